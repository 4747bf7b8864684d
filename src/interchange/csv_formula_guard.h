#pragma once
// The apostrophe the CSV export puts before a text a spreadsheet would run as a formula, and the
// import takes off again.

#include <QChar>
#include <QStringView>

namespace kartolino::interchange {

// A spreadsheet takes a cell beginning with one of these as a formula (OWASP's list).
inline bool startsFormula(QChar c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

// The export's guard apostrophe: before a text a spreadsheet would take as a formula, and before a
// text that itself begins with an apostrophe and one of those characters (or a second apostrophe),
// so that taking one apostrophe off always gives the text back.
inline bool guardedByApostrophe(QStringView cell) {
    return cell.size() > 1 && cell[0] == u'\'' && (startsFormula(cell[1]) || cell[1] == u'\'');
}

} // namespace kartolino::interchange
