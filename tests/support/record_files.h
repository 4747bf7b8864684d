#pragma once
// Builds and reads "Records.dat" files for tests, byte for byte as the program stores them.

#include "core/contact.h"
#include "store/codepage.h"
#include "store/record.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstring>

namespace kartolino::test {

// A code page the tests rely on; a missing one ends the test program.
inline const CodePage &codePageNumber(int number) {
    const CodePage *codePage = CodePage::byNumber(number);
    if (!codePage)
        qFatal("code page %d missing", number);
    return *codePage;
}

inline const CodePage &westernCodePage() {
    return codePageNumber(1252);
}

inline Contact contact(const QString &name, const QString &telefon = QString()) {
    Contact c;
    c.Name = name;
    c.Telefon = telefon;
    return c;
}

inline QByteArray recordBytes(const Contact &texts) {
    TAddressRecord record;
    std::memset(&record, 0, sizeof record);
    storeContact(record, texts, westernCodePage());
    return QByteArray(reinterpret_cast<const char *>(&record), sizeof record);
}

inline bool writeRecordFile(const QString &path, const QList<Contact> &records) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const Contact &r : records)
        if (file.write(recordBytes(r)) != qint64(RecordSize))
            return false;
    return true;
}

inline QList<Contact> readRecordFile(const QString &path) {
    QList<Contact> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray bytes = file.readAll();
    for (qsizetype at = 0; at + qsizetype(RecordSize) <= bytes.size(); at += RecordSize) {
        TAddressRecord record;
        std::memcpy(&record, bytes.constData() + at, RecordSize);
        records << readContact(record, westernCodePage());
    }
    return records;
}

// A whole file's bytes (empty when it cannot be read), and a file made of `bytes`.
inline QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace kartolino::test
