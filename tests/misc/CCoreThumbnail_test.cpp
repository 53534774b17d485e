// The engine makes no previews: the GUI's provider sees false and empty
// bytes and shows no image.
#include "misc/CCoreThumbnail.h"
#include "misc/CCoreThumbnailPrivate.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(CCoreThumbnail, anImageFileGivesNoThumbnailAndNoBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("photo.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png, "PNG"));

    CCoreThumbnail thumbnail;
    AThumbnail& face = thumbnail;
    EXPECT_FALSE(face.createFromFile(CPath(png), 64, 64));
    EXPECT_TRUE(face.toByteArray(AThumbnail::F_PNG).isEmpty());
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(face.fromByteArray(file.readAll(), AThumbnail::F_PNG));
}

// The private part a subclass makes is owned and pointed back to.
class CCountingPrivate : public CCoreThumbnailPrivate
{
public:
    explicit CCountingPrivate(int* destroyed) : m_Destroyed(destroyed) {}
    ~CCountingPrivate() override { ++*m_Destroyed; }
    int* m_Destroyed;
};

class CProbeThumbnail : public CCoreThumbnail
{
public:
    using CCoreThumbnail::CCoreThumbnail;
    CCoreThumbnailPrivate* part() const { return d_func(); }
};

TEST(CCoreThumbnail, aSuppliedPrivatePartIsOwnedAndPointsBack)
{
    int destroyed = 0;
    {
        CCountingPrivate* d = new CCountingPrivate(&destroyed);
        CProbeThumbnail thumbnail(*d);
        EXPECT_EQ(thumbnail.part(), d);
        EXPECT_EQ(d->q_ptr, &thumbnail);
        d->clear();
    }
    EXPECT_EQ(destroyed, 1);
    CProbeThumbnail own;
    ASSERT_TRUE(own.part());
    EXPECT_EQ(own.part()->q_ptr, &own);
}

} // namespace
