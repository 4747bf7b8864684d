#pragma once
// Label sheets: where the labels sit on the paper, in millimetres from the paper's top-left corner.

#include <QString>
#include <vector>

namespace kartolino {

struct LabelSheet {
    QString name;       // as the dialog lists it
    double labelWidth;  // mm
    double labelHeight; // mm
    int columns;
    int rows;
    double left; // edge of the paper to the first label, mm
    double top;
    double pitchX; // from one label's left edge to the next one's, mm
    double pitchY;
    double paperWidth = 210.0;
    double paperHeight = 297.0;

    int labelsPerPage() const { return columns * rows; }
    bool operator==(const LabelSheet &) const = default;
};

// The sheets on offer, A4 portrait, in the order the dialog lists them.
const std::vector<LabelSheet> &labelSheets();
// The sheet called `name`, or nullptr.
const LabelSheet *findLabelSheet(const QString &name);
// A short name for the command line: maker and number in lower case, "zweckform-3475".
QString labelSheetId(const LabelSheet &sheet);
// The sheet with that id (case ignored), or nullptr.
const LabelSheet *findLabelSheetById(const QString &id);

inline constexpr const char *CustomSheetName = "Eigenes Format";

// A sheet of the user's own measurements: the gaps lie between neighbouring labels.
LabelSheet customLabelSheet(double labelWidth, double labelHeight, int columns, int rows, double left,
                            double top, double gapX, double gapY);

// Why a sheet cannot be printed on, in German, or empty when it can: labels of no size, no grid,
// or labels that pass the paper's edge.
QString sheetProblem(const LabelSheet &sheet);

} // namespace kartolino
