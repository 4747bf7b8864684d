// Reading a CSV file into a table: the separator taken from the header line, quoted cells with
// line breaks and doubled quotes, each row held in one text.

#include "interchange/csv.h"

#include "interchange/import_input.h"
#include "interchange/text_decoding.h"

namespace kartolino::interchange {

namespace {

// Reads a whole CSV text into a header and compact rows. The separator is settled first from the
// header line; one pass over the characters then gathers a cell, hands it to the record at hand,
// and closes the record at a line break outside quotes. The first record that is not blank becomes
// the header, and its width bounds every later row. A problem sets the table's error and ends the
// reading at once, so a caller has to look at the error before using the rows.
QChar detectSeparator(QStringView text) {
    qsizetype semicolons = 0, commas = 0, tabs = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\n' || c == u'\r')
            break;
        else if (c == u';')
            ++semicolons;
        else if (c == u',')
            ++commas;
        else if (c == u'\t')
            ++tabs;
    }
    // Tab and comma must win outright. A tie between comma and semicolon, or a header of one
    // column, gives the semicolon.
    if (tabs > semicolons && tabs > commas)
        return u'\t';
    if (commas > semicolons)
        return u',';
    return u';';
}

} // namespace

CsvRow::CsvRow(const QStringList &cells) {
    for (const QString &cell : cells)
        append(cell);
    trim();
}

// A cell runs from the end of the one before it to its own end. The cells "ab", "" and "c" are
// held as "abc" with the ends 2, 2 and 3, so column 1 is empty. The view points into this row's
// text and is valid only while the row lives unchanged.
QStringView CsvRow::view(qsizetype column) const {
    if (column < 0 || column >= ends_.size())
        return {};
    const qsizetype from = column == 0 ? 0 : ends_[column - 1];
    return QStringView(text_).sliced(from, ends_[column] - from);
}

void CsvRow::append(QStringView cell) {
    text_ += cell;
    ends_ << static_cast<quint32>(text_.size());
}

// A cell is empty when its end equals the previous end, or 0 for the first one. The ends 2, 3, 3
// shrink to 2, 3; the text needs no cut, as empty cells added nothing to it. A row of empty cells
// only ends up with no cells.
void CsvRow::trim() {
    while (!ends_.isEmpty() &&
           (ends_.size() == 1 ? ends_.back() == 0 : ends_.back() == ends_[ends_.size() - 2]))
        ends_.removeLast();
    text_.squeeze();
    ends_.squeeze();
}

CsvTable readCsvTable(QIODevice &device, qsizetype cellLimit) {
    CsvTable table;
    QString text;
    {
        QString error;
        const QByteArray bytes = readLimited(device, importTextLimit, &error);
        if (!error.isEmpty()) {
            table.error = error;
            return table;
        }
        if (bytes.trimmed().isEmpty()) {
            table.error = QStringLiteral("Die Datei ist leer.");
            return table;
        }
        DecodedText decoded = decodeText(bytes);
        table.encoding = decoded.encoding;
        text = std::move(decoded.text);
    } // the bytes go before the table is made
    // Looked for in the decoded text, not in the bytes, because UTF-16 holds zero bytes even for
    // plain letters.
    if (text.contains(QChar(0))) {
        table.error = QStringLiteral("Die Datei enthält Binärdaten und ist keine CSV-Datei.");
        return table;
    }
    table.separator = detectSeparator(text);
    const QChar sep = table.separator;

    // Each row keeps only its own cells (no padding to the header's width, no empty cells at its
    // end), each cell at its exact size: time and memory grow with the file, not with columns
    // times rows.
    bool haveHeader = false;
    QStringList header;
    CsvRow record;
    qsizetype cells = 0;   // of the record at hand, also those not kept
    bool overflow = false; // the record has a non-empty cell beyond the header's width
    QString cell;          // a quoted cell as it is gathered
    qsizetype line = 1;
    qsizetype recordStart = 1;
    bool quoted = false;
    // Tells a line holding only "" from a blank line; both give one empty cell. It covers the
    // whole record, not a single cell.
    bool wasQuoted = false;
    qsizetype quoteLine = 0;
    const qsizetype n = text.size();
    const QChar *data = text.constData();
    auto tooLongCell = [&] {
        table.error =
            QStringLiteral("Zeile %1: ein Feld ist länger als %2 MB. Die Datei wird nicht eingelesen.")
                .arg(recordStart)
                .arg(cellLimit / (1024 * 1024));
    };
    // Returns false when the file is refused.
    auto addCell = [&](QStringView value) {
        ++cells;
        if (!haveHeader) {
            if (cells > csvColumnLimit) {
                table.error = QStringLiteral("Die Kopfzeile hat mehr als %1 Spalten. Die Datei wird nicht "
                                             "eingelesen.")
                                  .arg(csvColumnLimit);
                return false;
            }
            header << value.toString();
            return true;
        }
        // Cells beyond the header are counted but not stored. With three header columns, a;b;c;;
        // passes, while a;b;c;;x is refused at its end with the full count of 5.
        if (cells > table.header.size()) {
            // Trailing empty cells (a separator at the end of the line) do no harm.
            overflow = overflow || !value.isEmpty();
            return true;
        }
        record.append(value);
        return true;
    };
    // Returns false when the file is refused.
    auto endRecord = [&] {
        // Only a line without any separator or quote is blank and skipped, also before the header.
        // A line such as ;; is kept as an empty row and counts towards the contact limit.
        const bool blank =
            cells == 1 && (haveHeader ? record.view(0) : QStringView(header.front())).isEmpty() && !wasQuoted;
        wasQuoted = false;
        if (overflow) {
            table.error = QStringLiteral("Zeile %1 hat %2 Spalten, die Kopfzeile nur %3. Die Datei wird "
                                         "nicht eingelesen.")
                              .arg(recordStart)
                              .arg(cells)
                              .arg(table.header.size());
            table.header.clear();
            table.rows.clear();
            table.rowLine.clear();
            return false;
        }
        if (!blank) {
            if (!haveHeader) {
                haveHeader = true;
                table.header = std::move(header);
                for (QString &h : table.header)
                    h = h.trimmed();
            } else {
                record.trim();
                // Tested before the row is added, so a table of exactly the limit is accepted and
                // the next row refuses the file.
                if (table.rows.size() >= importContactLimit) {
                    table.error = tooManyContactsMessage(importContactLimit);
                    table.header.clear();
                    table.rows.clear();
                    table.rowLine.clear();
                    return false;
                }
                table.rows << std::move(record);
                table.rowLine << recordStart;
            }
        }
        record = CsvRow();
        header.clear();
        cells = 0;
        overflow = false;
        return true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = data[i];
        if (quoted) {
            if (c == u'"') {
                // Two quotes inside a quoted cell stand for one, and the second is stepped over so
                // that it does not close the cell.
                if (i + 1 < n && data[i + 1] == u'"') {
                    cell += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else if (c == u'\r' || c == u'\n') {
                // CR LF counts as one line break. Every kind of break is stored as CR LF, and only
                // the line count moves on, so the record keeps its starting line for messages.
                if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
                    ++i;
                cell += QStringLiteral("\r\n");
                ++line;
            } else {
                cell += c;
            }
            if (cell.size() > cellLimit) {
                tooLongCell();
                return table;
            }
            continue;
        }
        // A quote opens a quoted cell only at the cell's start. Further in, as in 3" Rohr, it
        // falls to the last branch and is kept as a plain character.
        if (c == u'"' && cell.isEmpty()) {
            quoted = true;
            wasQuoted = true;
            quoteLine = line;
        } else if (c == sep) {
            if (!addCell(cell))
                return table;
            // Empties the cell but keeps its memory for the next one; the quote test above relies
            // on it being empty.
            cell.resize(0);
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
                ++i;
            if (!addCell(cell) || !endRecord())
                return table;
            cell.resize(0);
            ++line;
            recordStart = line;
        } else {
            // A run of plain characters is taken at once.
            qsizetype end = i + 1;
            while (end < n && data[end] != sep && data[end] != u'\r' && data[end] != u'\n' &&
                   data[end] != u'"')
                ++end;
            cell.append(data + i, end - i);
            // The loop's own step then lands on the character that ended the run.
            i = end - 1;
            if (cell.size() > cellLimit) {
                tooLongCell();
                return table;
            }
        }
    }
    if (quoted) {
        table.error =
            QStringLiteral(
                "Zeile %1: ein Anführungszeichen wird nicht geschlossen. Die Datei wird nicht eingelesen.")
                .arg(quoteLine);
        return table;
    }
    // Closes a last line that has no line break. After a;b the cell still holds "b"; after a; the
    // cell is empty, but one cell was counted, so the empty second one is added. After a final
    // line break none of the three holds.
    if (!cell.isEmpty() || cells > 0 || wasQuoted) {
        if (!addCell(cell) || !endRecord())
            return table;
    }
    if (!haveHeader)
        table.error = QStringLiteral("Die Datei ist leer.");
    return table;
}

} // namespace kartolino::interchange
