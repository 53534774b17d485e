// The program's translator: answers from a loaded translation file like any
// Qt translator, and customises every text it gives out: the product name
// becomes the build's label and the word "Space" the term the settings name,
// so one set of source texts and translation files serves every brand and
// every installation that calls a Space differently.
#pragma once

#include "kernel/CKernel.h"

#include <QString>
#include <QTranslator>

class CTranslator : public QTranslator, private CKernel
{
    Q_OBJECT
public:
    // Reads the labels and the two replacement settings once; the settings
    // store must exist.
    explicit CTranslator(QObject* parent = nullptr);

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

    // The texts of the macOS application menu, from the application's own
    // translation in the context "CTranslator"; a null text for the rest.
    QString handleMacApplicationMenu(const char* context, const char* sourceText) const;
    // The customised text for what the loaded file gave; a null or empty
    // text when this translator has nothing to say.
    QString handleCustomization(const QString& translation, const char* context, const char* sourceText,
                                const char* disambiguation) const;

private:
    const QString m_ProductName;
    const QString m_VersionedProductName;
    const QString m_MakerName;
    const QString m_BrandLabel;
    const QString m_VersionedBrandLabel;
    const QString m_SpaceTerm;
    const QString m_SpaceReplacement;
    const QString m_SpacesTerm;
    const QString m_SpacesReplacement;
};
