/*
 * Drives PlanBoardCell through a table of cell cases and checks the plan it returns: left to the
 * grid, a logo, plain text, or text highlighted with swapped colours. Each case gets a fresh
 * fixture with two red bitmaps in a temporary flag folder and a four-row airline table, whose LOGO
 * names the lookup hands to the logo cache. Further tests check how AirlineTableLogoLookup moves
 * through the airline table and leaves open edits alone, what a throwing lookup gives, and that
 * PaintBoardCell draws only inside the cell.
 */
#include "windows/BoardCells.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/windows/BoardFixture.h"
#include "windows/LogoCache.h"

namespace {

// Unhighlighted cells are filled with kGrid; highlighted ones swap the board colours: fill kFront,
// text kBack.
const QColor kGrid(0x00, 0x66, 0xCC);
const QColor kBack(0x00, 0x00, 0x80);   // board background chosen on the main window
const QColor kFront(0xFF, 0xFF, 0x00);  // board text colour chosen on the main window

// Grid: drawnByGrid set. Logo: a red picture on the grid fill. Text: text on the grid fill in the
// grid's font colour. Highlight: text in the swapped colours.
enum class Expect { Grid, Text, Logo, Highlight };

struct CellCase {
    const char* name;
    TBoardKind board;
    // Rows on the board; 0 is the empty board, where every column is left to the grid.
    int rows;
    const char* caption;
    const char* text;
    // Hours added to TIME and to clock-text remarks.
    int offset;
    Expect expect;
    const char* shown;  // text drawn (Text and Highlight)
};

const TBoardKind D = TBoardKind::Departures;
const TBoardKind A = TBoardKind::Arrivals;

// Airline text is trimmed of blanks and tabs and matched whatever its case, so " abc " finds ABC
// and its logo; a LOGO that is missing, empty or outside the flag folder gives the trimmed text.
// Times move by the offset modulo 24: "23:30" +2 is 25:30, shown "01:30"; "03:00" -5 is -2, shown
// "22:00"; hour 24 counts as 0, so "24:10" -1 gives "23:10". Remarks are highlighted only by exact
// spelling and board; on arrivals any remark with a colon is highlighted, and shifted when it
// reads as a time.
const CellCase kCases[] = {
    // AIRLINE
    {"logo found, blanks and case ignored", D, 3, "AIRLINE", " abc ", 0, Expect::Logo, ""},
    {"logo found on arrivals", A, 1, "AIRLINE", "ABC", 0, Expect::Logo, ""},
    {"logo file missing", D, 3, "AIRLINE", " miss ", 0, Expect::Text, "miss"},
    {"empty LOGO", D, 3, "AIRLINE", "Nologo", 0, Expect::Text, "Nologo"},
    {"LOGO leading out of the flag folder", D, 3, "AIRLINE", "Escape", 0, Expect::Text, "Escape"},
    {"airline not in table", D, 3, "AIRLINE", "  Foo Air\t", 0, Expect::Text, "Foo Air"},
    {"blanks-only airline", D, 3, "AIRLINE", "   ", 0, Expect::Text, ""},
    // TIME
    {"TIME 09:15 offset 2", D, 3, "TIME", "09:15", 2, Expect::Text, "11:15"},
    {"TIME 09:15 offset 0", A, 3, "TIME", "09:15", 0, Expect::Text, "09:15"},
    {"TIME trimmed", D, 3, "TIME", " 09:15 ", 2, Expect::Text, "11:15"},
    {"TIME wraps forward", D, 3, "TIME", "23:30", 2, Expect::Text, "01:30"},
    {"TIME wraps back", D, 3, "TIME", "03:00", -5, Expect::Text, "22:00"},
    {"TIME hour 24 is the next day's 00", D, 3, "TIME", "24:10", 2, Expect::Text, "02:10"},
    {"TIME hour 24 back over midnight", D, 3, "TIME", "24:10", -1, Expect::Text, "23:10"},
    {"TIME that is no time stays as stored", D, 3, "TIME", "xx", 2, Expect::Text, "xx"},
    // REMARKS
    {"Boarding on departures", D, 3, "REMARKS", "Boarding", 0, Expect::Highlight, "Boarding"},
    {"Boarding on arrivals", A, 3, "REMARKS", "Boarding", 0, Expect::Text, "Boarding"},
    {"Landing on arrivals", A, 3, "REMARKS", "Landing", 0, Expect::Highlight, "Landing"},
    {"Landing on departures", D, 3, "REMARKS", "Landing", 0, Expect::Text, "Landing"},
    {"Delayed on departures", D, 3, "REMARKS", "Delayed", 0, Expect::Highlight, "Delayed"},
    {"Delayed on arrivals", A, 3, "REMARKS", "Delayed", 0, Expect::Highlight, "Delayed"},
    {"delayed in lower case", D, 3, "REMARKS", "delayed", 0, Expect::Text, "delayed"},
    {"Delayed with a leading blank", A, 3, "REMARKS", " Delayed", 0, Expect::Text, " Delayed"},
    {"LAST CALL", D, 3, "REMARKS", "LAST CALL", 0, Expect::Text, "LAST CALL"},
    {"On time", D, 3, "REMARKS", "On time", 0, Expect::Text, "On time"},
    {"Late board", D, 3, "REMARKS", "Late board", 0, Expect::Text, "Late board"},
    {"Closed", D, 3, "REMARKS", "Closed", 0, Expect::Text, "Closed"},
    {"On Time", A, 3, "REMARKS", "On Time", 0, Expect::Text, "On Time"},
    {"Landed", A, 3, "REMARKS", "Landed", 0, Expect::Text, "Landed"},
    {"clock-text remark on arrivals", A, 3, "REMARKS", "10:35", -1, Expect::Highlight, "09:35"},
    {"clock-text remark on departures", D, 3, "REMARKS", "10:35", -1, Expect::Text, "09:35"},
    {"clock-text remark hour 24", A, 3, "REMARKS", "24:05", 1, Expect::Highlight, "01:05"},
    {"remark with a colon that is no time", A, 3, "REMARKS", "a:b", 1, Expect::Highlight, "a:b"},
    // Columns the grid draws, and the empty board
    {"FLIGHT", D, 3, "FLIGHT", "LH 123", 0, Expect::Grid, ""},
    {"TO", D, 3, "TO", "Paris", 0, Expect::Grid, ""},
    {"FROM", A, 3, "FROM", "Paris", 0, Expect::Grid, ""},
    {"GATE", A, 3, "GATE", "A12", 0, Expect::Grid, ""},
    {"empty board AIRLINE", D, 0, "AIRLINE", " abc ", 0, Expect::Grid, ""},
    {"empty board TIME", A, 0, "TIME", "09:15", 2, Expect::Grid, ""},
    {"empty board REMARKS", D, 0, "REMARKS", "Delayed", 0, Expect::Grid, ""},
};

// gtest builds the fixture anew for each case, so every case starts with its own folder, table and
// logo cache.
class BoardCellTable : public ::testing::TestWithParam<CellCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Red pictures, so a logo can be told from the grid fill by its first pixel.
        ASSERT_TRUE(WriteBmp(dir.filePath("ABC.BMP"), Qt::red));
        ASSERT_TRUE(WriteBmp(dir.filePath("esc.BMP"), Qt::red));
        // ABC has a picture; MISS names ZZZ, which has no file; NOLOGO has an empty LOGO; ESCAPE
        // names a path that leaves the flag folder.
        airlines = MakeAirlines(
            {{"AB", "ABC", "ABC"}, {"MI", "MISS", "ZZZ"}, {"NL", "NOLOGO", ""}, {"ES", "ESCAPE", "../esc"}});
    }
    QTemporaryDir dir;
    std::unique_ptr<TClientDataSet> airlines;
    TLogoCache logos;
};

TEST_P(BoardCellTable, Decision)
{
    const CellCase& c = GetParam();
    TBoardCellInput in;
    in.board = c.board;
    in.boardRows = c.rows;
    in.caption = QString::fromLatin1(c.caption);
    in.text = c.text;
    in.gridColor = kGrid;
    in.backColor = kBack;
    in.frontColor = kFront;
    in.flagPath = dir.path().toStdString();
    in.utcOffsetHours = c.offset;
    // The lookup maps an airline's text to its LOGO name, which the cache turns into a picture
    // from flagPath.
    const TBoardCellPlan plan = PlanBoardCell(in, AirlineTableLogoLookup(airlines.get()), logos);

    switch (c.expect) {
    case Expect::Grid: EXPECT_TRUE(plan.drawnByGrid); break;
    case Expect::Logo:
        EXPECT_FALSE(plan.drawnByGrid);
        ASSERT_FALSE(plan.logo.isNull());
        EXPECT_EQ(plan.logo.pixelColor(0, 0), QColor(Qt::red));
        EXPECT_EQ(plan.fill, kGrid);
        break;
    case Expect::Text:
        EXPECT_FALSE(plan.drawnByGrid);
        EXPECT_TRUE(plan.logo.isNull());
        EXPECT_EQ(plan.text, QString::fromLatin1(c.shown));
        EXPECT_EQ(plan.fill, kGrid);
        EXPECT_FALSE(plan.textColor.isValid());  // the grid's font colour
        break;
    case Expect::Highlight:
        EXPECT_FALSE(plan.drawnByGrid);
        EXPECT_EQ(plan.text, QString::fromLatin1(c.shown));
        EXPECT_EQ(plan.fill, kFront);
        EXPECT_EQ(plan.textColor, kBack);
        break;
    }
}

// gtest takes only letters, digits and underscores in parameter names, so every other character
// becomes '_': "TIME 09:15 offset 2" is named "TIME_09_15_offset_2".
INSTANTIATE_TEST_SUITE_P(Cells, BoardCellTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CellCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(BoardCells, AFailingAirlineTableShowsTheText)
{
    TLogoCache logos;
    TBoardCellInput in;
    in.boardRows = 1;
    in.caption = "AIRLINE";
    in.text = " Foo ";
    in.gridColor = kGrid;
    // The error thrown by the lookup does not leave PlanBoardCell; the cell falls back to the
    // trimmed text.
    const TBoardCellPlan plan = PlanBoardCell(
        in, [](const std::string&) -> std::string { throw EDatabaseError("cdsIcao: Dataset not active"); }, logos);
    EXPECT_FALSE(plan.drawnByGrid);
    EXPECT_TRUE(plan.logo.isNull());
    EXPECT_EQ(plan.text, "Foo");
    // A closed airline table behaves the same through the real lookup.
    TClientDataSet closed("cdsIcao");
    // This dataset was never created, so the real lookup meets a table that is not active.
    EXPECT_EQ(PlanBoardCell(in, AirlineTableLogoLookup(&closed), logos).text, "Foo");
}

TEST(BoardCells, LookupMovesToTheFirstMatchingRow)
{
    // In the table's order (by AIRLINE, upper case first), "DUP AIR" stands before "Dup Air".
    auto airlines = MakeAirlines({{"X1", "Dup Air", "ONE"}, {"X2", "DUP AIR", "TWO"}, {"X3", "Dup Air", "THREE"}});
    // The lookup matches whatever the case, takes the first match in the current index order, and
    // leaves the cursor on that row, as the IATA check shows.
    EXPECT_EQ(AirlineTableLogoLookup(airlines.get())("dup air"), "TWO");
    EXPECT_EQ(airlines->FieldByName("IATA").AsString(), "X2");
    airlines->SetIndexFieldNames("IATA");
    // Under the IATA index, X1 comes first, so its LOGO is returned.
    EXPECT_EQ(AirlineTableLogoLookup(airlines.get())("dup air"), "ONE");
}

TEST(BoardCells, LookupLeavesAnEditInTheAirlineTableAlone)
{
    // The board repaints while the airline editor has a row open: the edit is the user's.
    auto airlines = MakeAirlines({{"AA", "Alpha", "AAA"}, {"BB", "Bravo", "BBB"}, {"CC", "Charlie", "CCC"}});
    // One lookup kept across the table's state changes reads the table as it is at each call.
    const TLogoLookup lookup = AirlineTableLogoLookup(airlines.get());

    airlines->First();  // Alpha
    airlines->Edit();
    airlines->FieldByName("LOGO").SetAsString("NEW");
    // While a row is in Edit, another row is found without posting the edit or leaving the edited
    // row; the edited row gives its unposted buffer.
    EXPECT_EQ(lookup("charlie"), "CCC");
    EXPECT_EQ(lookup("ALPHA"), "NEW");  // what the user has typed so far
    EXPECT_EQ(airlines->State(), TDataSetState::Edit);
    EXPECT_EQ(airlines->FieldByName("IATA").AsString(), "AA");
    airlines->Cancel();
    EXPECT_EQ(airlines->FieldByName("LOGO").AsString(), "AAA");  // nothing was posted

    // In Insert, posted rows are still found and an empty name gives an empty LOGO, while the
    // unposted row is not found.
    airlines->Append();  // a new row, nothing typed yet
    EXPECT_EQ(lookup("bravo"), "BBB");
    EXPECT_EQ(lookup(""), "");
    EXPECT_EQ(airlines->State(), TDataSetState::Insert);
    airlines->FieldByName("AIRLINE").SetAsString("Delta");
    EXPECT_EQ(lookup("delta"), "");  // not in the table until posted
    EXPECT_EQ(airlines->State(), TDataSetState::Insert);
    airlines->Cancel();
    // Cancel discards the appended row, so the table still holds three.
    EXPECT_EQ(airlines->RecordCount(), 3);

    // Browsing, the lookup moves to the row it finds.
    EXPECT_EQ(lookup("bravo"), "BBB");
    EXPECT_EQ(airlines->FieldByName("IATA").AsString(), "BB");
}

TEST(BoardCells, PaintStretchesTheLogoOverTheWholeCell)
{
    // A plan made by hand, to check PaintBoardCell alone.
    TBoardCellPlan plan;
    plan.drawnByGrid = false;
    plan.fill = kGrid;
    plan.logo = QImage(4, 2, QImage::Format_RGB32);
    plan.logo.fill(Qt::red);
    QImage canvas(60, 30, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        // The cell covers x 10 to 49 and y 5 to 22; the 4 by 2 logo must reach both corners, and
        // the pixels just outside stay black.
        PaintBoardCell(p, QRect(10, 5, 40, 18), plan, QFont(), kFront);
    }
    EXPECT_EQ(canvas.pixelColor(10, 5), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(49, 22), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(9, 5), QColor(Qt::black));  // nothing outside the cell
    EXPECT_EQ(canvas.pixelColor(50, 22), QColor(Qt::black));
}

TEST(BoardCells, PaintDrawsTextAtTheTopLeftOnTheFill)
{
    TBoardCellPlan plan;
    plan.drawnByGrid = false;
    plan.fill = kFront;
    plan.textColor = kBack;
    plan.text = "Delayed";
    QImage canvas(80, 30, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        QFont f;
        f.setPixelSize(12);
        // The last argument is white, whose blue equals its red, so the blue-over-red pixels
        // counted below come from the plan's own textColor.
        PaintBoardCell(p, QRect(0, 0, 80, 18), plan, f, Qt::white);
    }
    int text = 0;
    int fill = 0;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 80; ++x) {
            const QColor px = canvas.pixelColor(x, y);
            if (px == kFront)
                ++fill;
            else if (px.blue() > px.red())
                ++text;  // the swapped colours: dark blue on yellow
        }
    // More than half of the cell's 1440 pixels keep the fill.
    EXPECT_GT(fill, 80 * 18 / 2);
    EXPECT_GT(text, 10);
    // The text starts at the left edge, with no margin: ink within the first columns.
    int inkLeft = 0;
    // Any non-fill pixel in the first three columns shows the text begins at the left edge.
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 3; ++x)
            if (canvas.pixelColor(x, y) != kFront) ++inkLeft;
    EXPECT_GT(inkLeft, 0);
    // Below the 18-pixel cell the canvas stays untouched.
    EXPECT_EQ(canvas.pixelColor(40, 25), QColor(Qt::black));
}

}  // namespace
