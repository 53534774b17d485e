// A whole file read into or written from a byte buffer, with failures
// reported through the key store's error buffer. Writing replaces the file
// as a whole (a synced sibling renamed over it), so a failed write leaves
// the earlier content.
#pragma once

#include "cryptography/CSRWFile.h"
#include "misc/CPath.h"

#include <QByteArray>
#include <QString>

class CFile;

class DumpFile : public CSRWFile
{
public:
    DumpFile() = default;
    explicit DumpFile(const CPath& path) : m_Path(path) {}
    ~DumpFile() override = default;

    bool readFile(CSVarbin* out, CSErrorBuffer& errors) override;
    bool writeFile(CSVarbin data, CSErrorBuffer& errors) override;

    void setFilePath(const CPath& path) { m_Path = path; }
    bool hasPath() const { return !m_Path.isEmpty(); }

    // The bytes; null on failure.
    QByteArray readFile(CSErrorBuffer& errors);
    bool writeFile(const QByteArray& data, CSErrorBuffer& errors);

    // Records code -1 with "<the file's error text, else message>: <path>",
    // closes the file when asked and returns false.
    bool setError(CFile& file, CSErrorBuffer& errors, const QString& message, bool close);

private:
    CPath m_Path;
};
