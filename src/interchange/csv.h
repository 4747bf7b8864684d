#pragma once
// CSV files (RFC 4180): reading a table, recognising the layout of its header (Outlook German or
// English, Google Contacts, Kartolino's own), a column mapping the caller may change, and writing
// contacts in one of the export layouts.

#include "core/contact.h"
#include "interchange/card.h"

#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

namespace kartolino::interchange {

// The most columns a header may have (Outlook writes about 90): a wider one refuses the file.
inline constexpr qsizetype csvColumnLimit = 1000;

// One row's cells, held in one text: a row of many short or empty cells costs little more than
// its text (a list of strings would cost tens of bytes for each cell).
class CsvRow {
public:
    CsvRow() = default;
    explicit CsvRow(const QStringList &cells);

    qsizetype size() const { return ends_.size(); }
    bool isEmpty() const { return ends_.isEmpty(); }
    QStringView view(qsizetype column) const; // empty beyond the row's end
    QString operator[](qsizetype column) const { return view(column).toString(); }
    QString value(qsizetype column) const { return view(column).toString(); }

    void append(QStringView cell);
    // Leaves off the empty cells at the end and gives back spare room.
    void trim();

private:
    QString text_;
    QList<quint32> ends_; // where each cell ends in text_
};

struct CsvTable {
    QStringList header;
    QList<CsvRow> rows;       // each with its own cells only: never longer than the header, empty cells at
                              // its end left off (row.value(column) is empty for them)
    QList<qsizetype> rowLine; // the file line each row starts on, for messages
    QChar separator;          // ';', ',' or '\t', taken from the header line
    QString encoding;         // as detected
    QString error;            // German; set when the file cannot be read as a table
};

// Reads the whole device as a table: quoted cells with line breaks and doubled quotes; the
// separator that occurs most often in the header line. A row with more (non-empty) cells than the
// header, a header over csvColumnLimit columns, an unclosed quote, a cell over cellLimit bytes, an
// empty file or one beyond the limits of import_input.h give an error.
CsvTable readCsvTable(QIODevice &device, qsizetype cellLimit = 1024 * 1024);

enum class CsvLayout { Unknown, OutlookGerman, OutlookEnglish, Google, Kartolino };

// "Outlook (deutsch)", "Outlook (englisch)", "Google Contacts", "Kartolino", "unbekannt".
QString csvLayoutLabel(CsvLayout layout);
CsvLayout detectCsvLayout(const QStringList &header);

// What a column feeds.
enum class CsvRole {
    Ignore,
    Extra, // a labelled line "Spaltenname: Wert" in Bemerkung
    FullName,
    GivenName,
    MiddleName,
    FamilyName,
    Anschrift, // a whole address as text
    Street,
    PostalCode,
    City,
    Region,
    Country,
    HomePhone,
    WorkPhone,
    MobilePhone,
    Fax,
    OtherPhone,
    PhoneLabel, // Google: the kind of the number in the PhoneValue column of the same group
    PhoneValue,
    EMail,
    URL,
    Note,
    Organization,
    Title,
    Birthday,
};

struct CsvColumn {
    CsvRole role = CsvRole::Extra;
    int group = 1; // which address, e-mail, phone or web site: 1 the first
    bool operator==(const CsvColumn &) const = default;
};

using CsvMapping = QList<CsvColumn>; // one per header column

// German, for the dialog's mapping list.
QString csvRoleLabel(CsvRole role);

// Each column by its header name (any of the names the known layouts use, any case); unknown
// columns become Extra.
CsvMapping csvMappingFor(const QStringList &header);

// The cards of the table's rows under a mapping. Empty rows are passed over; a row without any
// name is left out with a message in *messages. The export's guard apostrophe before a formula
// character is taken off.
QList<Card> csvCards(const CsvTable &table, const CsvMapping &mapping, QStringList *messages = nullptr);

struct CsvReadResult {
    CsvTable table;
    CsvLayout layout = CsvLayout::Unknown;
    CsvMapping mapping;
    QList<Card> cards;
    QStringList messages;
    QString error; // German; set when nothing can be imported
};

// readCsvTable, detectCsvLayout, csvMappingFor and csvCards in one step. After changing the mapping
// the caller calls csvCards again.
CsvReadResult readCsv(QIODevice &device);

// Export layouts: OutlookGerman (UTF-8 with BOM, ';', for German Excel and Outlook), Google (UTF-8,
// ','), Kartolino (the nine captions, UTF-8 with BOM, ';'). Unknown writes Kartolino. CR LF.
// A cell beginning with =, +, -, @, TAB or CR gets a leading apostrophe, so that a spreadsheet shows
// it as text instead of running it; a phone number ("+49 30 1234") stays as it is. csvCards takes
// that apostrophe off again.
QByteArray csvBytes(const QList<Contact> &contacts, CsvLayout layout);
bool writeCsv(QIODevice &device, const QList<Contact> &contacts, CsvLayout layout, QString *error = nullptr);

} // namespace kartolino::interchange
