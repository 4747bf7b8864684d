/*
 * Holds the one table of file formats and answers the questions asked of it: which format a file
 * has, which filters the dialogs show and which writer an id means. Every lookup walks the table
 * returned by fileFormats(), so its row order shows through in the filters, the id lists and the
 * fallback. For an import, decideFormat picks a row, and that row's read function then fills an
 * ImportSource whose fileFormat must already point to the row. For an export, writerById finds the
 * function that turns contacts into bytes.
 */
#include "interchange/file_format.h"

#include "interchange/csv.h"
#include "interchange/import_source.h"
#include "interchange/vcard.h"

#include <QFileInfo>

namespace kartolino::interchange {

namespace {

bool isVCardBegin(QStringView line) {
    return line.trimmed().startsWith(u"BEGIN:VCARD", Qt::CaseInsensitive);
}

bool recognizesVCard(QStringView head) {
    return isVCardBegin(head.trimmed());
}

// A header line with a separator, and no card anywhere near: a vCard file may begin with a stray
// line before its first card.
bool recognizesTable(QStringView head) {
    // Stays empty when the head holds only blank lines, and the result is then false.
    QStringView first;
    bool firstFound = false;
    for (QStringView line : head.tokenize(u'\n')) {
        // The loop runs on after the header line is found, because a card further down must still
        // veto the table. A file starting "Kontakte, privat" with BEGIN:VCARD below it is thus
        // recognized by neither check, and its suffix decides.
        if (isVCardBegin(line))
            return false;
        if (!firstFound && !line.trimmed().isEmpty()) {
            first = line;
            firstFound = true;
        }
    }
    return first.contains(u';') || first.contains(u',') || first.contains(u'\t');
}

// Needs source.fileFormat set by the caller, as the label is read through it. The cards and
// messages are moved, since the read result is not used afterwards.
void readVCardSource(QIODevice &device, ImportSource &source) {
    VCardReadResult read = readVCards(device);
    source.format = source.fileFormat->label;
    source.encoding = read.encoding;
    source.cards = std::move(read.cards);
    source.messages = std::move(read.messages);
    source.error = read.error;
}

// Keeps the whole read result in source.csv, so cards and messages are copied out of it rather
// than moved. The format text has to wait for readCsv, which finds out the layout.
void readTableSource(QIODevice &device, ImportSource &source) {
    source.csv = readCsv(device);
    source.isTable = true;
    source.format = QStringLiteral("%1 (%2)").arg(source.fileFormat->label, csvLayoutLabel(source.csv.layout));
    source.encoding = source.csv.table.encoding;
    source.cards = source.csv.cards;
    source.messages = source.csv.messages;
    source.error = source.csv.error;
}

} // namespace

const QList<FileFormat> &fileFormats() {
    // Built on the first call and never changed, so references and pointers into it stay valid
    // until the program ends. The CSV row has to stay last, as fallbackFormat takes the last one.
    // The lambdas capture nothing, which lets them convert to the plain function pointers of
    // FormatWriter.
    static const QList<FileFormat> formats = {
        {QStringLiteral("vcard"),
         QStringLiteral("vCard"),
         {QStringLiteral("vcf"), QStringLiteral("vcard")},
         recognizesVCard,
         readVCardSource,
         {{QStringLiteral("vcard3"), QStringLiteral("vCard 3.0"),
           [](const QList<Contact> &c) { return vCardBytes(c, VCardVersion::V3_0); }},
          {QStringLiteral("vcard4"), QStringLiteral("vCard 4.0"),
           [](const QList<Contact> &c) { return vCardBytes(c, VCardVersion::V4_0); }},
          {QStringLiteral("vcard21"), QStringLiteral("vCard 2.1 (Outlook)"),
           [](const QList<Contact> &c) { return vCardBytes(c, VCardVersion::V2_1); }}}},
        {QStringLiteral("csv"),
         QStringLiteral("CSV"),
         {QStringLiteral("csv"), QStringLiteral("txt")},
         recognizesTable,
         readTableSource,
         {{QStringLiteral("csv-outlook"), QStringLiteral("CSV Outlook (deutsch)"),
           [](const QList<Contact> &c) { return csvBytes(c, CsvLayout::OutlookGerman); }},
          {QStringLiteral("csv-google"), QStringLiteral("CSV Google"),
           [](const QList<Contact> &c) { return csvBytes(c, CsvLayout::Google); }},
          {QStringLiteral("csv"), QStringLiteral("CSV Kartolino"),
           [](const QList<Contact> &c) { return csvBytes(c, CsvLayout::Kartolino); }}}},
    };
    return formats;
}

const FileFormat &fallbackFormat() {
    return fileFormats().back();
}

QString FileFormat::filter() const {
    QStringList patterns;
    for (const QString &suffix : suffixes)
        patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("%1 (%2)").arg(label, patterns.join(u' '));
}

const FileFormat *fileFormatById(QStringView id) {
    // Ids are compared with case: "vcard" is found, "VCARD" is not.
    for (const FileFormat &format : fileFormats())
        if (format.id == id)
            return &format;
    return nullptr;
}

const FileFormat *fileFormatBySuffix(const QString &fileName) {
    // Only what follows the last dot counts, in lower case like the table's suffixes:
    // "Kontakte.VCF" gives "vcf", while "a.csv.bak" gives "bak" and finds nothing.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix.isEmpty())
        return nullptr;
    for (const FileFormat &format : fileFormats())
        if (format.suffixes.contains(suffix))
            return &format;
    return nullptr;
}

const FileFormat &decideFormat(QStringView head, const QString &fileName) {
    // With the present two rows at most one check can succeed, since a head that begins with a
    // card is turned down by recognizesTable.
    for (const FileFormat &format : fileFormats())
        if (format.recognizes(head))
            return format;
    // Reached for heads such as a single column "Name": in a file called x.vcf it is read as a
    // vCard, in x.dat as the fallback.
    if (const FileFormat *named = fileFormatBySuffix(fileName))
        return *named;
    return fallbackFormat();
}

QString importFilters() {
    QStringList filters;
    for (const FileFormat &format : fileFormats())
        filters << format.filter();
    filters << QStringLiteral("Alle Dateien (*)");
    // Two semicolons are what Qt's file dialogs expect between filters.
    return filters.join(QStringLiteral(";;"));
}

QString exportFilters(const FileFormat &format) {
    return format.filter() + QStringLiteral(";;Alle Dateien (*)");
}

bool offeredForImport(const QString &fileName) {
    return fileFormatBySuffix(fileName) != nullptr;
}

FoundWriter writerById(QStringView id) {
    // Searches the writers' ids, not the formats': "csv" gives the third writer of the CSV row,
    // although that row has the same id. The pointers returned point into the static table.
    for (const FileFormat &format : fileFormats())
        for (const FormatWriter &writer : format.writers)
            if (writer.id == id)
                return {&format, &writer};
    return {};
}

QStringList formatIds() {
    QStringList ids;
    for (const FileFormat &format : fileFormats())
        ids << format.id;
    return ids;
}

QStringList writerIds() {
    QStringList ids;
    for (const FileFormat &format : fileFormats())
        for (const FormatWriter &writer : format.writers)
            ids << writer.id;
    return ids;
}

} // namespace kartolino::interchange
