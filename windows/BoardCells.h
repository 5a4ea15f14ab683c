#pragma once
// What the board grids draw in a cell: the decisions of the board window's
// cell drawing, kept apart from the widgets so that they can be tested as a table.

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QFont;
class QPainter;
class QRect;
class TClientDataSet;
class TLogoCache;

enum class TBoardKind { Departures, Arrivals };

// LOGO value of the airline table's first row whose AIRLINE equals the airline
// (without regard to case); "" when there is none. May throw.
using TLogoLookup = std::function<std::string(const std::string& airline)>;

// The lookup on the airline table (fields "AIRLINE" and "LOGO"); it moves the
// table's current row to the row it finds.
TLogoLookup AirlineTableLogoLookup(TClientDataSet* Airlines);

struct TBoardCellInput {
    TBoardKind board = TBoardKind::Departures;
    int boardRows = 0;  // rows of the board dataset
    QString caption;    // the column's caption
    std::string text;   // the cell's text as stored (8-bit)
    QColor gridColor;   // the grid's own colour
    QColor backColor;   // the board background colour chosen on the main window
    QColor frontColor;  // the board text colour chosen on the main window
    std::string flagPath;
    int32_t utcOffsetHours = 0;
};

struct TBoardCellPlan {
    bool drawnByGrid = true;  // the grid draws the cell its usual way
    QColor fill;
    QColor textColor;  // invalid: the grid's font colour
    QString text;      // drawn at the cell's top-left corner when there is no logo
    QImage logo;       // drawn stretched over the whole cell when not null
    QString logoPath;  // the logo file tried, for the record
};

// Leading and trailing blanks and control characters removed.
std::string TrimBoardText(const std::string& text);

// Whether the board shows the remark in swapped colours (exact text).
bool IsHighlightedRemark(TBoardKind board, const std::string& remark);

// A stored UTC clock text as local time. The shift refuses hour 24, which the
// boards store for the first hour past the UTC day's midnight: that is the same
// time as hour 00, so it is shifted as such. Any other text it refuses gives "".
std::string BoardLocalTime(const std::string& text, int32_t utcOffsetHours);

// The same shift for the report: hour 24 is read as hour 00, and any other text
// the shift refuses raises its conversion error, which stops the report's run.
std::string ShiftBoardTime(const std::string& text, int32_t utcOffsetHours);

TBoardCellPlan PlanBoardCell(const TBoardCellInput& in, const TLogoLookup& lookup, TLogoCache& logos);

// Draws a cell that the plan does not leave to the grid.
void PaintBoardCell(QPainter& painter, const QRect& rect, const TBoardCellPlan& plan, const QFont& font,
                    const QColor& fontColor);
