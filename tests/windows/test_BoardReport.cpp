/*
 * Tests for the board report. The fixture writes two bitmap logos into a temporary flag folder,
 * builds an airline table and a departures board, and binds the report to that board. Most cases
 * print to a PDF and check its text through the pdftotext and pdfinfo tools. Other cases call the
 * detail band's before-print handler directly, or emit a preview dialog's paintRequested to see
 * which board it draws. SetUp must create the report from the state and the airline table before
 * Bind attaches a board and sets its texts.
 */
#include "windows/BoardReport.h"

#include <QFontInfo>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/MainState.h"
#include "platform/IniFile.h"
#include "tests/windows/BoardFixture.h"

namespace {

// The text of the PDF's pages first..last, laid out as printed.
QString PdfText(const QString& pdf, int first = 0, int last = 0)
{
    // "-layout" keeps each printed row on one line, with its columns separated by spaces; the " +"
    // patterns in the checks rely on that.
    QStringList args = {"-layout"};
    // With first at 0 the whole document is read and last is ignored; a caller that gives a first
    // page must give a last page too.
    if (first > 0) args << "-f" << QString::number(first) << "-l" << QString::number(last);
    args << pdf << "-";
    QProcess p;
    p.start("pdftotext", args);
    // A timeout of 15 s or a nonzero exit records a non-fatal failure and returns an empty string.
    // The test goes on, and its contains checks then fail as well.
    if (!p.waitForFinished(15000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the count from the "Pages:" line of pdfinfo's output. It returns -1 when no such line
// appears, as after a failed or timed-out run, and records no failure itself.
int PdfPages(const QString& pdf)
{
    QProcess p;
    p.start("pdfinfo", {pdf});
    p.waitForFinished(15000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return -1;
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The airline table's LOGO values name these files by base name; RED and BLU are the only
        // two present.
        ASSERT_TRUE(WriteBmp(dir.filePath("RED.BMP"), Qt::red));
        ASSERT_TRUE(WriteBmp(dir.filePath("BLU.BMP"), Qt::blue));
        state.FlagPath = dir.path().toStdString();
        // Times print shifted by this offset: 23:30 becomes 01:30 and 09:15 becomes 11:15.
        state.UtcOffsetHours = 2;
        // Each record covers one logo case: a matching file, an empty LOGO, a trailing blank, two
        // records with one name but different logos, and a file that is absent.
        airlines = MakeAirlines({{"RD", "Red Air", "RED"},
                                 {"NL", "Plain Air", ""},
                                 {"TB", "Trail Air", "RED "},
                                 {"D1", "Dup Air", "BLU"},
                                 {"D2", "Dup Air", "RED"},
                                 {"MS", "Ghost Air", "NONE"}});
        board = MakeBoard("cdsDataDep", 20);
        report = std::make_unique<TBoardReport>(state, airlines.get());
        Bind(board.get(), "Departures", "TO");
    }

    // Sets the same texts the board window's print button sets. Calling it again rebinds the
    // report to another board.
    void Bind(TClientDataSet* ds, const QString& which, const QString& caption)
    {
        report->BindDataSet(ds);
        report->TitleText.Text = "Tarvelo Report for Test Field - " + which;
        report->ToFromLabel.Caption = caption;
        report->PageNumberText.Text = "All Airliners Page N.";
    }

    QString Pdf() const { return dir.filePath("report.pdf"); }

    QTemporaryDir dir;
    MainState state;
    std::unique_ptr<TClientDataSet> airlines, board;
    std::unique_ptr<TBoardReport> report;
};

TEST_F(ReportTest, PrintsTitleHeadersRowsLocalTimesAndFooter)
{
    AddRow(*board, {"Red Air", "RD 100", "Paris Orly", "23:30", "Boarding", "A320-200", "GATE 12"});
    AddRow(*board, {"Walrus Air", "WA 7", "Oslo", "09:15", "Delayed", "ATR 72", "GATE 3"});
    AddRow(*board, {" plain air ", "PL 9", "Rome", "10:00", "On time", "B737", "GATE 4"});
    AddRow(*board, {"Trail Air", "TB 1", "Nice", "11:00", "Closed", "A319", ""});
    AddRow(*board, {"Ghost Air", "GH 2", "Lyon", "12:00", "LAST CALL", "A321", ""});
    // PrintToPdf returns the number of pages printed, which the pagination test checks against
    // pdfinfo.
    ASSERT_EQ(report->PrintToPdf(Pdf()), 1);
    const QString text = PdfText(Pdf());

    EXPECT_TRUE(text.contains("Tarvelo Report for Test Field - Departures")) << text.toStdString();
    // The report's columns are airline, flight, to/from, airport, time, gate and aircraft. Board
    // rows store aircraft before gate, so the two swap places in print.
    EXPECT_TRUE(text.contains(QRegularExpression("AIRLINE +FLIGHT +TO +AIRPORT +Local TIME +Gate +Aircraft")))
        << text.toStdString();
    // No airline appears before "RD 100" because the red logo prints there instead of the text.
    EXPECT_TRUE(text.contains(QRegularExpression("RD 100 +Paris Orly +01:30 +GATE 12 +A320-200")));
    EXPECT_TRUE(text.contains(QRegularExpression("Walrus Air +WA 7 +Oslo +11:15 +GATE 3 +ATR 72")));
    // The logo prints in place of the airline name; without a usable logo the name prints.
    EXPECT_FALSE(text.contains("Red Air"));
    // " plain air " still finds the Plain Air record, whose LOGO is empty, so the row's own
    // lower-case text prints.
    EXPECT_TRUE(text.contains("plain air"));
    EXPECT_TRUE(text.contains("Trail Air"));  // "RED " names no file
    EXPECT_TRUE(text.contains("Ghost Air"));  // the logo file is missing
    // No remark column.
    for (const char* remark : {"Boarding", "Delayed", "On time", "Closed", "LAST CALL"})
        EXPECT_FALSE(text.contains(remark)) << remark;
    // The page number follows the footer text with no space, at the very end of the page's text.
    EXPECT_TRUE(text.contains(QRegularExpression("All Airliners Page N\\.1\\s*$")));
}

TEST_F(ReportTest, ArrivalsCaptionReadsFrom)
{
    auto arr = MakeBoard("cdsDataArr", 30);
    // The fifth value is the remark slot and does not print. The time 10:35 plus two hours gives
    // 12:35.
    AddRow(*arr, {"Red Air", "RD 1", "Paris", "10:35", "10:35", "A320", "B1"});
    Bind(arr.get(), "Arrivals", "FROM");
    report->PrintToPdf(Pdf());
    const QString text = PdfText(Pdf());
    EXPECT_TRUE(text.contains("Tarvelo Report for Test Field - Arrivals"));
    EXPECT_TRUE(text.contains(QRegularExpression("FLIGHT +FROM +AIRPORT")));
    EXPECT_TRUE(text.contains(QRegularExpression("RD 1 +Paris +12:35 +B1 +A320")));
}

TEST_F(ReportTest, AnEmptyBoardGivesOnePage)
{
    // Even with no rows the report prints one page with its title, column header and footer.
    EXPECT_EQ(report->PrintToPdf(Pdf()), 1);
    EXPECT_EQ(PdfPages(Pdf()), 1);
    const QString text = PdfText(Pdf());
    EXPECT_TRUE(text.contains("Tarvelo Report for Test Field - Departures"));
    EXPECT_TRUE(text.contains("Local TIME"));
    EXPECT_TRUE(text.contains("All Airliners Page N.1"));
}

TEST_F(ReportTest, PaginatesWithHeaderAndFooterOnEveryPage)
{
    const int perFirst = report->Layout.RowsOnFirstPage();
    const int perLater = report->Layout.RowsOnLaterPage();
    // The first page holds one row fewer than later pages because only the first carries the
    // title.
    EXPECT_EQ(perFirst, 14);  // 190 mm less title, header and footer, in 10.6 mm rows
    EXPECT_EQ(perLater, 15);
    // 14 + 15 + 3 = 32 rows, numbered XX 000 to XX 031, need three pages. Each row's minute is i,
    // so every time stays valid from 00:00 to 00:31.
    const int rows = perFirst + perLater + 3;
    for (int i = 0; i < rows; ++i) {
        char flight[16];
        std::snprintf(flight, sizeof flight, "XX %03d", i);
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d", i / 60, i % 60);
        AddRow(*board, {"Walrus Air", flight, "Oslo", time, "", "ATR 72", ""});
    }
    EXPECT_EQ(report->PrintToPdf(Pdf()), 3);
    ASSERT_EQ(PdfPages(Pdf()), 3);
    for (int page = 1; page <= 3; ++page) {
        const QString text = PdfText(Pdf(), page, page);
        // The title prints only on page 1, while the column header and the page footer print on
        // every page.
        EXPECT_EQ(text.contains("Tarvelo Report"), page == 1) << page;
        EXPECT_TRUE(text.contains("Local TIME")) << page;
        EXPECT_TRUE(text.contains(QString("All Airliners Page N.%1").arg(page))) << page;
    }
    // Page 1 ends with XX 013 (perFirst - 1), and XX 014 is the first row of page 2.
    EXPECT_TRUE(PdfText(Pdf(), 1, 1).contains(QString("XX %1").arg(perFirst - 1, 3, 10, QChar('0'))));
    EXPECT_FALSE(PdfText(Pdf(), 1, 1).contains(QString("XX %1").arg(perFirst, 3, 10, QChar('0'))));
    EXPECT_TRUE(PdfText(Pdf(), 3, 3).contains(QString("XX %1").arg(rows - 1, 3, 10, QChar('0'))));
    // The board's current row is where it was.
    EXPECT_EQ(board->RecNo(), rows);
}

TEST_F(ReportTest, FirstHourPastUtcMidnightPrintsAsLocalTime)
{
    // Boards store 24:mm for the first hour past the UTC day's midnight; the grid
    // shows it as local time, and so does the report, instead of refusing it.
    AddRow(*board, {"Walrus Air", "WA 2", "Oslo", "24:10", "", "ATR 72", ""});
    ASSERT_NO_THROW(report->PrintToPdf(Pdf()));
    EXPECT_TRUE(PdfText(Pdf()).contains("02:10"));
}

TEST_F(ReportTest, ATimeThatCannotBeShiftedStopsTheRun)
{
    AddRow(*board, {"Walrus Air", "WA 1", "Oslo", "23:59", "", "ATR 72", ""});
    // 25:10 lies past the 24:mm allowance. The valid 23:59 row before it shows that the run stops
    // at the bad row itself.
    AddRow(*board, {"Walrus Air", "WA 2", "Oslo", "25:10", "", "ATR 72", ""});
    try {
        report->PrintToPdf(Pdf());
        // This line is reached only when PrintToPdf returns without throwing.
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'25:10' is not a valid time");
    }
}

struct LogoCase {
    const char* airline;
    // qRgb always sets full alpha, so no real colour equals 0 and 0 can mark the text case.
    QRgb logo;  // 0: the airline text prints
};

TEST_F(ReportTest, DetailRowPrintsLogoOrText)
{
    const LogoCase cases[] = {
        {"Red Air", qRgb(255, 0, 0)},
        {"  RED AIR ", qRgb(255, 0, 0)},  // blanks and case do not matter
        {"Dup Air", qRgb(0, 0, 255)},     // the first of two records in the table's order
        {"Plain Air", 0},                 // empty LOGO
        {"Trail Air", 0},                 // "RED " names no file
        {"Ghost Air", 0},                 // missing file
        {"Nobody", 0},                    // not in the table
        {"", 0},
    };
    for (const LogoCase& c : cases) {
        // Each case leaves a single row on the board, so that row is the current record the
        // handler reads.
        board->EmptyDataSet();
        AddRow(*board, {c.airline, "X 1", "Oslo", "23:30", "", "A320", ""});
        bool print = true;
        // The handler is called directly, with no printer. It never clears print, disables the
        // airline text when a logo is found, and sets the local-time label to the row's shifted
        // time.
        report->DetailBandBeforePrint(&report->DetailBand, print);
        EXPECT_TRUE(print);
        if (c.logo != 0) {
            EXPECT_FALSE(report->AirlineField.Enabled) << c.airline;
            ASSERT_FALSE(report->AirlineLogo.Picture.isNull()) << c.airline;
            // The corner pixel shows which bitmap loaded: blue for Dup Air proves the first record
            // in table order wins.
            EXPECT_EQ(report->AirlineLogo.Picture.pixel(0, 0), c.logo) << c.airline;
        } else {
            EXPECT_TRUE(report->AirlineField.Enabled) << c.airline;
            EXPECT_TRUE(report->AirlineLogo.Picture.isNull()) << c.airline;
        }
        EXPECT_EQ(report->LocalTimeHeader.Caption, "01:30");
    }
}

TEST_F(ReportTest, APreviewPrintsTheBoardItWasOpenedFor)
{
    // The preview draws its pages again when the user prints from it; by then the
    // print button may have bound the report to the other board for a newer preview.
    AddRow(*board, {"Walrus Air", "WA 7", "Oslo", "09:15", "", "ATR 72", ""});
    auto arr = MakeBoard("cdsDataArr", 30);
    AddRow(*arr, {"Walrus Air", "WA 8", "Rome", "10:15", "", "B737", ""});
    // The first preview is opened while the report is bound to departures with the "All Airliners
    // Page N." footer. Rebinding and changing the footer before the second preview must leave the
    // first preview unchanged.
    QPrintPreviewDialog* first = report->PreviewModeless(nullptr);
    Bind(arr.get(), "Arrivals", "FROM");
    report->PageNumberText.Text = "Other Page ";
    QPrintPreviewDialog* second = report->PreviewModeless(nullptr);

    const struct {
        QPrintPreviewDialog* preview;
        const char* title;
        const char* row;
        const char* caption;
    } cases[] = {
        {first, "Tarvelo Report for Test Field - Departures", "WA 7 +Oslo", "FLIGHT +TO +AIRPORT"},
        {second, "Tarvelo Report for Test Field - Arrivals", "WA 8 +Rome", "FLIGHT +FROM +AIRPORT"},
        {first, "Tarvelo Report for Test Field - Departures", "WA 7 +Oslo", "FLIGHT +TO +AIRPORT"},
    };
    // The first preview is checked again after the second, so its output cannot rest on which
    // preview drew last.
    for (const auto& c : cases) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        // Every pass overwrites the same PDF before reading it back.
        printer.setOutputFileName(Pdf());
        emit c.preview->paintRequested(&printer);
        const QString text = PdfText(Pdf());
        EXPECT_TRUE(text.contains(c.title)) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(c.row))) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(c.caption))) << text.toStdString();
        // Only the first preview's pages carry the original footer; the second prints "Other Page
        // " instead.
        EXPECT_EQ(text.contains("All Airliners Page N.1"), c.preview == first) << text.toStdString();
    }
    // The previews were opened with no parent, so the test deletes them.
    delete first;
    delete second;
}

TEST_F(ReportTest, PrintsInWhatTheSystemOffersForArial)
{
    // The layout is measured for Arial: where Arial itself is missing, the font
    // configuration's stand-in with Arial's widths must be used, not any sans font.
    const QString arial = QFontInfo(QFont("Arial")).family();
    for (const TReportElement* e : std::initializer_list<const TReportElement*>{
             &report->TitleText, &report->AirlineHeader, &report->ToFromLabel, &report->AirlineField,
             &report->LocalTimeHeader, &report->PageNumberText}) {
        // Each element's resolved family must match whatever the system resolves for "Arial",
        // whether that is Arial itself or its substitute.
        EXPECT_EQ(QFontInfo(e->Font).family(), arial);
    }
    EXPECT_EQ(report->TitleText.Font.pointSize(), 16);
    EXPECT_TRUE(report->TitleText.Font.italic());
    EXPECT_EQ(report->AirlineField.Font.pointSize(), 10);
}

TEST(ReportLayout, LabelsCarryTheirLayoutCaptionsUntilTheCallerSetsThem)
{
    // The to/from and local-time labels keep their layout captions until a caller or
    // a printed row replaces them; they are the report's own texts.
    MainState state;
    // No airline table and no board are bound: the captions come from the report's construction
    // alone.
    TBoardReport report(state, nullptr);
    const struct {
        const TReportLabel* label;
        const char* caption;
    } cases[] = {{&report.AirlineHeader, "AIRLINE"},     {&report.FlightHeader, "FLIGHT"},
                 {&report.ToFromLabel, "QRToFromLabel"}, {&report.AirportHeader, "AIRPORT"},
                 {&report.TimeHeader, "Local TIME"},     {&report.GateHeader, "Gate"},
                 {&report.AircraftHeader, "Aircraft"},   {&report.LocalTimeHeader, "LocTime"}};
    for (const auto& c : cases) EXPECT_EQ(c.label->Caption, QString(c.caption)) << c.caption;
}

TEST_F(ReportTest, AClosedAirlineTableIsAnError)
{
    AddRow(*board, {"Red Air", "RD 1", "Oslo", "10:00", "", "A320", ""});
    // Closing the table makes the logo lookup for the row's airline raise EDatabaseError instead
    // of printing the airline text.
    airlines->Close();
    bool print = true;
    EXPECT_THROW(report->DetailBandBeforePrint(&report->DetailBand, print), EDatabaseError);
}

}  // namespace
