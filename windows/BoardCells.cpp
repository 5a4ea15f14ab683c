/*
 * Turns one board-grid cell into a drawing plan, then paints it. PlanBoardCell picks by column
 * caption: AIRLINE looks up a logo through the lookup and the logo cache, TIME shows the stored
 * UTC clock as local time, and REMARKS swaps colours for highlighted remarks and shifts a clock
 * time inside them. Other columns are left to the grid. PaintBoardCell then draws only what the
 * plan holds.
 */
#include "windows/BoardCells.h"

#include <QFont>
#include <QPainter>
#include <QRect>

#include "engine/BoardRemarks.h"
#include "platform/ClientDataSet.h"
#include "windows/DataSetModel.h"
#include "windows/LogoCache.h"

// Any byte up to ' ' counts as blank. The cast to unsigned keeps 8-bit letters above 127 from
// reading as negative and being trimmed. For example, "\t BA \r" gives "BA", and an all-blank text
// gives "".
std::string TrimBoardText(const std::string& text)
{
    size_t b = 0;
    size_t e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return text.substr(b, e - b);
}

bool IsHighlightedRemark(TBoardKind board, const std::string& remark)
{
    // Departures highlight exactly "Boarding" or "Delayed". Arrivals also highlight "Landing" and
    // any remark that contains ':'.
    if (board == TBoardKind::Departures) return remark == "Boarding" || remark == "Delayed";
    return remark == "Landing" || remark == "Delayed" || remark.find(':') != std::string::npos;
}

std::string ShiftBoardTime(const std::string& text, int32_t utcOffsetHours)
{
    // For "24:15" the shift is tried on "00:15". If that is refused too, the original text is
    // shifted below, and its error is the one raised.
    if (text.size() >= 3 && text.compare(0, 3, "24:") == 0) {
        try {
            return ShiftClockText("00" + text.substr(2), utcOffsetHours);
        } catch (const std::exception&) {
        }
    }
    return ShiftClockText(text, utcOffsetHours);
}

std::string BoardLocalTime(const std::string& text, int32_t utcOffsetHours)
{
    // Only std::exception is turned into ""; any other exception still propagates.
    try {
        return ShiftBoardTime(text, utcOffsetHours);
    } catch (const std::exception&) {
    }
    return {};
}

TLogoLookup AirlineTableLogoLookup(TClientDataSet* Airlines)
{
    return [Airlines](const std::string& airline) -> std::string {
        // With no table there is never a logo.
        if (Airlines == nullptr) return {};
        const TDataSetState state = Airlines->State();
        if (state == TDataSetState::Edit || state == TDataSetState::Insert) {
            // The airline editor has a row open: moving would post or drop the user's
            // edit, so look without moving; a new row counts once it is posted.
            const int airlineField = Airlines->FieldIndex("AIRLINE");
            const int logoField = Airlines->FieldIndex("LOGO");
            if (airlineField < 0 || logoField < 0) throw EDatabaseError(Airlines->Name() + ": Field not found");
            // In Insert mode the pending row is skipped; in Edit mode, -1 matches no row, so no
            // row is skipped.
            const int pending = state == TDataSetState::Insert ? Airlines->CurrentRow() : -1;
            for (int row = 0; row < Airlines->ViewRowCount(); ++row) {
                // The first matching row in view order wins.
                if (row != pending && TClientDataSet::SameText(Airlines->ValueAt(row, airlineField), airline))
                    return Airlines->ValueAt(row, logoField);
            }
            return {};
        }
        // Outside editing, Locate moves the table's current row, as the header says.
        if (!Airlines->Locate("AIRLINE", airline, loCaseInsensitive)) return {};
        return Airlines->FieldByName("LOGO").AsString();
    };
}

TBoardCellPlan PlanBoardCell(const TBoardCellInput& in, const TLogoLookup& lookup, TLogoCache& logos)
{
    TBoardCellPlan plan;
    // An empty board leaves every cell to the grid.
    if (in.boardRows <= 0) return plan;

    if (in.caption == QLatin1String("AIRLINE")) {
        plan.drawnByGrid = false;
        plan.fill = in.gridColor;
        const std::string airline = TrimBoardText(in.text);
        plan.text = FromText8(airline);
        // A blank airline gets the fill only, with no lookup.
        if (airline.empty()) return plan;
        std::string logo;
        try {
            if (lookup) logo = lookup(airline);
        } catch (...) {
            logo.clear();  // a table that cannot be read shows the airline text
        }
        if (!logo.empty()) {
            plan.logoPath = LogoFilePath(in.flagPath, logo);
            // If this image is null, PaintBoardCell draws the airline text instead.
            plan.logo = logos.Image(plan.logoPath);
        }
        return plan;
    }
    if (in.caption == QLatin1String("TIME")) {
        plan.drawnByGrid = false;
        plan.fill = in.gridColor;
        const std::string stored = TrimBoardText(in.text);
        std::string local = BoardLocalTime(stored, in.utcOffsetHours);
        // A text that is no clock time at all is shown as stored rather than as a blank.
        plan.text = FromText8(local.empty() ? stored : local);
        return plan;
    }
    if (in.caption == QLatin1String("REMARKS")) {
        plan.drawnByGrid = false;
        plan.fill = in.gridColor;
        // The untrimmed text is compared, so " Delayed" with a leading blank is not highlighted.
        if (IsHighlightedRemark(in.board, in.text)) {
            plan.textColor = in.backColor;
            plan.fill = in.frontColor;
        }
        std::string text = in.text;
        // Only a remark containing ':' is tried as a clock. A shifted result replaces the whole
        // text, and a refused one keeps the stored text.
        if (in.text.find(':') != std::string::npos) {
            const std::string shifted = BoardLocalTime(TrimBoardText(in.text), in.utcOffsetHours);
            if (!shifted.empty()) text = shifted;
        }
        plan.text = FromText8(text);
        return plan;
    }
    // For any other caption, drawnByGrid stays true.
    return plan;
}

void PaintBoardCell(QPainter& painter, const QRect& rect, const TBoardCellPlan& plan, const QFont& font,
                    const QColor& fontColor)
{
    if (plan.drawnByGrid) return;
    painter.save();
    // The clip keeps a stretched logo or a long text inside the cell.
    painter.setClipRect(rect);
    painter.fillRect(rect, plan.fill);
    if (!plan.logo.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The logo is stretched over the whole cell, whatever its aspect ratio.
        painter.drawImage(rect, plan.logo);
    } else if (!plan.text.isEmpty()) {
        painter.setFont(font);
        // Only a highlighted remark sets textColor; every other cell uses the grid's font colour.
        painter.setPen(plan.textColor.isValid() ? plan.textColor : fontColor);
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, plan.text);
    }
    painter.restore();
}
