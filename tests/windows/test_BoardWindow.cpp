#include "windows/BoardWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <QScrollBar>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "core/MainState.h"
#include "tests/windows/BoardFixture.h"
#include "windows/ErrorBox.h"
#include "windows/BoardReport.h"

namespace {

struct ErrorRecorder {
    QStringList messages;
    ErrorBoxHook previous;
    ErrorRecorder()
    {
        previous = SetErrorBoxHook([this](QWidget*, const QString& m) { messages << m; });
    }
    ~ErrorRecorder() { SetErrorBoxHook(previous); }
};

void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPointF global = w->mapToGlobal(QPointF(pos));
    QMouseEvent e(type, QPointF(pos), global, Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(w, &e);
}

void ClickRow(TBoardGrid* grid, int viewRow, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QPoint at = grid->visualRect(grid->model()->index(viewRow, 1)).center();
    SendMouse(grid->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, mods);
    SendMouse(grid->viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton, mods);
}

QStringList ColumnTexts(TBoardGrid* grid, const QString& caption)
{
    QStringList out;
    int col = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == caption) col = c;
    for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, col).data().toString();
    return out;
}

QStringList Captions(TBoardGrid* grid)
{
    QStringList out;
    QHeaderView* h = grid->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int l = h->logicalIndex(v);
        if (!h->isSectionHidden(l)) out << grid->model()->headerData(l, Qt::Horizontal).toString();
    }
    return out;
}

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        ASSERT_TRUE(flagDir.isValid());
        ASSERT_TRUE(WriteBmp(flagDir.filePath("RED.BMP"), Qt::red));
        state.AirportName = "Test Field";
        state.FlagPath = flagDir.path().toStdString();
        state.UtcOffsetHours = 2;
        state.BoardBackColor = 0x000080;
        state.BoardFrontColor = 0xFFFF00;
        state.BoardFontName = "DejaVu Sans";
        state.BoardFontSize = 8;
        state.BoardFontStyle = fsBold;
        dep = MakeBoard("cdsDataDep", 20);
        arr = MakeBoard("cdsDataArr", 30);
        airlines = MakeAirlines({{"RD", "Red Air", "RED"}});
        report = std::make_unique<TBoardReport>(state, airlines.get());
    }
    void TearDown() override { window.reset(); }

    TBoardWindow* Open()
    {
        window = std::make_unique<TBoardWindow>(state, dep.get(), arr.get(), airlines.get(), report.get());
        return window.get();
    }

    QTemporaryDir settingsDir;
    QTemporaryDir flagDir;
    MainState state;
    std::unique_ptr<TClientDataSet> dep, arr, airlines;
    std::unique_ptr<TBoardReport> report;
    std::unique_ptr<TBoardWindow> window;
};

TEST_F(MonitorTest, BuiltAsTheSkinnedBoardWithItsInitialTexts)
{
    state.DeparturesShown = false;
    TBoardWindow* w = Open();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(440, 420));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w->windowTitle(), "MonitorForm2");
    // Shape: the picture less its white surround.
    EXPECT_FALSE(w->mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(w->mask().contains(QPoint(439, 419)));
    EXPECT_TRUE(w->mask().contains(QPoint(220, 250)));
    EXPECT_TRUE(w->mask().contains(QPoint(220, 60)));

    EXPECT_EQ(w->AirportLabel->text(), "Test Field");
    EXPECT_EQ(w->BoardTitle->text(), "DEPARTURES");
    EXPECT_TRUE(state.DeparturesShown);
    EXPECT_EQ(w->ClockLabel->text(), "Day hh:mm dd/mm/yyyy kX UTC");
    EXPECT_EQ(w->StatusLabel->text(), "fclMonitorStatus");
    EXPECT_EQ(w->AirportLabel->geometry(), QRect(9, 104, 153, 13));
    EXPECT_EQ(w->BoardTitle->geometry(), QRect(279, 104, 153, 13));
    EXPECT_TRUE(w->BoardTitle->alignment() & Qt::AlignRight);
    EXPECT_EQ(w->AirportPicture->geometry(), QRect(162, 128, 129, 28));
    EXPECT_EQ(w->DeparturesGrid->geometry(), QRect(35, 156, 371, 213));
    EXPECT_EQ(w->ArrivalsGrid->geometry(), QRect(35, 154, 373, 212));
    EXPECT_EQ(w->ClockLabel->geometry(), QRect(128, 371, 209, 22));
    EXPECT_EQ(w->StatusLabel->geometry(), QRect(152, 395, 153, 19));
    EXPECT_EQ(w->PrintButton->geometry(), QRect(408, 372, 19, 17));
    EXPECT_TRUE(w->DeparturesGrid->isVisible());
    EXPECT_FALSE(w->ArrivalsGrid->isVisible());

    // The main window's colours and font, taken when shown.
    for (TBoardGrid* g : {w->DeparturesGrid, w->ArrivalsGrid}) {
        EXPECT_EQ(g->Color(), QColor(0x00, 0x00, 0x80));
        EXPECT_EQ(g->FontColor(), QColor(0xFF, 0xFF, 0x00));
        EXPECT_EQ(g->font().family(), "DejaVu Sans");
        EXPECT_EQ(g->font().pointSize(), 8);
        EXPECT_TRUE(g->font().bold());
        EXPECT_EQ(g->verticalHeader()->defaultSectionSize(), 18);
        EXPECT_EQ(g->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_EQ(g->selectionBehavior(), QAbstractItemView::SelectRows);
    }
}

TEST_F(MonitorTest, ColumnsAndInitialSorting)
{
    AddRow(*dep, {"Red Air", "RD 100", "Paris", "08:00", "On time", "A320", "A1"});
    AddRow(*dep, {"Red Air", "RD 300", "Rome", "07:00", "Boarding", "B737", "A2"});
    AddRow(*dep, {"Red Air", "RD 200", "Oslo", "09:00", "Closed", "A321", "A3"});
    AddRow(*arr, {"Red Air", "RD 1", "Paris", "10:00", "Landed", "A320", "B1"});
    AddRow(*arr, {"Red Air", "RD 2", "Rome", "12:00", "Landing", "A320", "B2"});
    AddRow(*arr, {"Red Air", "RD 3", "Oslo", "11:00", "Delayed", "A320", "B3"});
    TBoardWindow* w = Open();
    EXPECT_EQ(Captions(w->DeparturesGrid), QStringList({"AIRLINE", "FLIGHT", "TO", "TIME", "GATE", "REMARKS"}));
    EXPECT_EQ(Captions(w->ArrivalsGrid), QStringList({"AIRLINE", "FLIGHT", "FROM", "TIME", "GATE", "REMARKS"}));
    // Departures by FLIGHT, arrivals by TIME, both descending.
    EXPECT_EQ(ColumnTexts(w->DeparturesGrid, "FLIGHT"), QStringList({"RD 300", "RD 200", "RD 100"}));
    EXPECT_EQ(ColumnTexts(w->ArrivalsGrid, "TIME"), QStringList({"12:00", "11:00", "10:00"}));
    // Widths in proportion to 50, 59, 52, 41, 62, 59 over the grid's width.
    const int total = w->DeparturesGrid->viewport()->width();
    const int airline = w->DeparturesGrid->columnWidth(w->DeparturesGrid->ViewColumn("dxDBGridDep_Airline"));
    const int gate = w->DeparturesGrid->columnWidth(w->DeparturesGrid->ViewColumn("dxDBGridDep_Gate"));
    EXPECT_NEAR(airline, total * 50 / 323, 2);
    EXPECT_NEAR(gate, total * 62 / 323, 2);
}

TEST_F(MonitorTest, HeaderClickSortsWithoutRegardToCase)
{
    AddRow(*dep, {"Red Air", "b 1", "x", "08:00", "", "", ""});
    AddRow(*dep, {"Red Air", "A 1", "x", "08:01", "", "", ""});
    AddRow(*dep, {"Red Air", "c 1", "x", "08:02", "", "", ""});
    AddRow(*dep, {"Red Air", "B 0", "x", "08:03", "", "", ""});
    TBoardWindow* w = Open();
    QHeaderView* h = w->DeparturesGrid->horizontalHeader();
    const int flight = w->DeparturesGrid->ViewColumn("dxDBGridDep_Flight");
    ASSERT_TRUE(w->DeparturesGrid->isSortingEnabled());
    // Already sorted by FLIGHT descending: one click turns it ascending.
    const QPoint at(h->sectionViewportPosition(flight) + 5, h->height() / 2);
    SendMouse(h->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton);
    SendMouse(h->viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(ColumnTexts(w->DeparturesGrid, "FLIGHT"), QStringList({"A 1", "B 0", "b 1", "c 1"}));
}

TEST_F(MonitorTest, SelectingARowShowsItsAircraft)
{
    AddRow(*dep, {"Red Air", "RD 3", "Paris", "08:00", "", "A320", ""});
    AddRow(*dep, {"Red Air", "RD 2", "Rome", "09:00", "", "B737-800", ""});
    AddRow(*dep, {"Red Air", "RD 1", "Oslo", "10:00", "", "ATR 72", ""});
    TBoardWindow* w = Open();
    ASSERT_EQ(w->DeparturesGrid->SelectedCount(), 0);
    ClickRow(w->DeparturesGrid, 1);  // RD 2
    EXPECT_EQ(w->StatusLabel->text(), "Aircraft:B737-800");
    EXPECT_EQ(w->DeparturesGrid->SelectedCount(), 1);
    // Adding a row to the selection leaves the status line as it is; the row is selected all the same.
    ClickRow(w->DeparturesGrid, 2, Qt::ControlModifier);
    EXPECT_EQ(w->StatusLabel->text(), "Aircraft:B737-800");
    EXPECT_EQ(w->DeparturesGrid->SelectedCount(), 2);
    // A plain click starts a new selection.
    ClickRow(w->DeparturesGrid, 0);
    EXPECT_EQ(w->StatusLabel->text(), "Aircraft:A320");
    EXPECT_EQ(w->DeparturesGrid->SelectedCount(), 1);
}

TEST_F(MonitorTest, PrintButtonBindsTheBoardShown)
{
    AddRow(*dep, {"Red Air", "RD 3", "Paris", "08:00", "", "A320", ""});
    TBoardWindow* w = Open();
    struct {
        bool departures;
        TClientDataSet* ds;
        const char* title;
        const char* caption;
    } cases[] = {
        {true, dep.get(), "Tarvelo Report for Test Field - Departures", "TO"},
        {false, arr.get(), "Tarvelo Report for Test Field - Arrivals", "FROM"},
    };
    for (const auto& c : cases) {
        state.DeparturesShown = c.departures;
        w->PrintButton->click();
        EXPECT_EQ(report->Layout.DataSet, c.ds);
        for (TReportField* t : {&report->AirlineField, &report->FlightField, &report->AirportField, &report->GateField,
                                &report->AircraftField})
            EXPECT_EQ(t->DataSet, c.ds);
        EXPECT_EQ(report->TitleText.Text, c.title);
        EXPECT_EQ(report->ToFromLabel.Caption, c.caption);
        EXPECT_EQ(report->PageNumberText.Text, "All Airliners Page N.");
        // A modeless preview: the board window goes on working.
        QPrintPreviewDialog* preview = w->LastPreview();
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(preview->isVisible());
        EXPECT_FALSE(preview->isModal());
        preview->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MonitorTest, ARowThatCannotBePrintedReachesTheErrorBox)
{
    AddRow(*dep, {"Red Air", "RD 3", "Paris", "25:10", "", "A320", ""});
    TBoardWindow* w = Open();
    ErrorRecorder errors;
    w->PrintButton->click();
    for (int i = 0; i < 20 && errors.messages.isEmpty(); ++i) QApplication::processEvents();
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_EQ(errors.messages[0], "'25:10' is not a valid time.");
    // The board window still draws the row.
    EXPECT_FALSE(w->DeparturesGrid->grab().isNull());
    if (w->LastPreview()) w->LastPreview()->close();
}

TEST_F(MonitorTest, DeparturesLayoutIsKeptAcrossARestartAndArrivalsIsNot)
{
    {
        TBoardWindow* w = Open();
        for (TBoardGrid* g : {w->DeparturesGrid, w->ArrivalsGrid}) {
            const QString prefix = g->objectName();
            g->sortByColumn(g->ViewColumn(prefix + "_Airline"), Qt::AscendingOrder);
            // The user widens the TIME column.
            QHeaderView* h = g->horizontalHeader();
            const int time = g->ViewColumn(prefix + "_Time");
            h->resizeSection(time, h->sectionSize(time) + 20);
        }
        window.reset();
    }
    std::unique_ptr<QSettings> store = BoardLayoutSettings();
    EXPECT_TRUE(store->childGroups().contains("dxDBGridDep_Time"));
    EXPECT_FALSE(store->childGroups().contains("dxDBGridArr_Time"));

    TBoardWindow* w = Open();
    TBoardGrid* d = w->DeparturesGrid;
    EXPECT_EQ(d->horizontalHeader()->sortIndicatorSection(), d->ViewColumn("dxDBGridDep_Airline"));
    EXPECT_EQ(d->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    TBoardGrid* a = w->ArrivalsGrid;
    EXPECT_EQ(a->horizontalHeader()->sortIndicatorSection(), a->ViewColumn("dxDBGridArr_Time"));
    EXPECT_EQ(a->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Widths: the departures TIME column kept its extra room, the arrivals one has the form's.
    const auto widthOf = [](TBoardGrid* g, const char* column) {
        for (const TBoardColumn& c : g->Columns)
            if (c.Name == QLatin1String(column)) return c.Width;
        return -1;
    };
    EXPECT_GT(widthOf(d, "dxDBGridDep_Time"), 41);
    EXPECT_EQ(widthOf(a, "dxDBGridArr_Time"), 41);
}

TEST_F(MonitorTest, DraggingStartsAfterFivePixels)
{
    TBoardWindow* w = Open();
    w->move(100, 100);
    const QPoint start = w->pos();
    TSkinWindow* skin = w->BoardSkin;
    const QPoint at(220, 60);
    SendMouse(skin, QEvent::MouseButtonPress, at, Qt::LeftButton);
    SendMouse(skin, QEvent::MouseMove, at + QPoint(5, -5), Qt::LeftButton);
    EXPECT_EQ(w->pos(), start);
    SendMouse(skin, QEvent::MouseMove, at + QPoint(12, 3), Qt::LeftButton);
    EXPECT_EQ(w->pos(), start + QPoint(12, 3));
    SendMouse(skin, QEvent::MouseButtonRelease, at + QPoint(12, 3), Qt::NoButton);
}

TEST_F(MonitorTest, TheLabelsAndThePictureAreDraggedLikeTheSkin)
{
    // They are painted on the skin: a press on them is a press on the picture.
    TBoardWindow* w = Open();
    w->move(100, 100);
    for (QWidget* c :
         std::initializer_list<QWidget*>{w->AirportLabel, w->BoardTitle, w->AirportPicture, w->StatusLabel}) {
        const QPoint at = c->geometry().center();
        QWidget* target = w->childAt(at);
        ASSERT_EQ(target, w->BoardSkin) << c->objectName().toStdString();
        const QPoint start = w->pos();
        const QPoint local = target->mapFrom(w, at);
        SendMouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton);
        SendMouse(target, QEvent::MouseMove, local + QPoint(-8, 6), Qt::LeftButton);
        SendMouse(target, QEvent::MouseButtonRelease, local + QPoint(-8, 6), Qt::NoButton);
        EXPECT_EQ(w->pos(), start + QPoint(-8, 6)) << c->objectName().toStdString();
    }
    // The controls keep their clicks.
    for (QWidget* c : std::initializer_list<QWidget*>{w->ClockLabel, w->PrintButton})
        EXPECT_EQ(w->childAt(c->geometry().center()), c) << c->objectName().toStdString();
    EXPECT_TRUE(w->DeparturesGrid->isAncestorOf(w->childAt(w->DeparturesGrid->geometry().center())));
}

TEST_F(MonitorTest, LongTextsAreCutAtTheCellEdgeNotShortened)
{
    // A board shows as much of a long name as the column holds; no "..." takes its room.
    state.BoardFontName = "DejaVu Sans";
    state.BoardFontStyle = 0;
    AddRow(*dep, {"Nobody", "0", std::string(25, '0'), "09:15", "", "A320", ""});
    TBoardWindow* w = Open();
    TBoardGrid* g = w->DeparturesGrid;
    const QImage shot = g->viewport()->grab().toImage();
    const QRect cell = g->visualRect(g->model()->index(0, g->ViewColumn("dxDBGridDep_FromTo")));
    const QFontMetrics fm(g->font());
    // Strokes of the zeros crossed by a line through their middle: two per zero.
    const int y = cell.top() + fm.ascent() - fm.capHeight() / 2;
    int strokes = 0;
    bool ink = false;
    for (int x = cell.left(); x <= cell.right(); ++x) {
        const bool now = shot.pixelColor(x, y) != g->Color();
        if (now && !ink) ++strokes;
        ink = now;
    }
    const int whole = (cell.width() - 12) / fm.horizontalAdvance('0');  // less the text's margins
    EXPECT_GE(strokes, 2 * whole) << "cell " << cell.width() << " px, zero " << fm.horizontalAdvance('0') << " px";
    // The cut leaves a gap before the next column's text, which starts at its cell's edge.
    for (int x = cell.right() - 1; x <= cell.right(); ++x)
        for (int yy = cell.top(); yy <= cell.bottom(); ++yy)
            EXPECT_EQ(shot.pixelColor(x, yy), g->Color()) << x << "," << yy;
    // A selected row keeps its selection colour up to the cell's edge.
    g->selectRow(0);
    const QImage selected = g->viewport()->grab().toImage();
    EXPECT_NE(selected.pixelColor(cell.right(), cell.bottom() - 1), g->Color());
    EXPECT_EQ(selected.pixelColor(cell.right(), cell.bottom() - 1),
              selected.pixelColor(cell.left(), cell.bottom() - 1));
}

TEST_F(MonitorTest, ClockAndStatusLineShowTheirWholeText)
{
    // Where the board's font is wider than the one the window was laid out for, the
    // clock and the status line still show their whole text, in a smaller size.
    TBoardWindow* w = Open();
    const struct {
        QLabel* label;
        const char* text;
    } cases[] = {
        {w->ClockLabel, "Wed 28 Sep 2010 23:45 +10 UTC"},
        {w->StatusLabel, "Aircraft:Boeing 737-800 WL"},
        {w->StatusLabel, "Error connecting to FSX"},
    };
    for (const auto& c : cases) {
        c.label->setText(c.text);
        const QRect room = c.label->contentsRect();
        const QImage shot = w->grab(c.label->geometry()).toImage();
        int right = -1;
        for (int y = room.top(); y <= room.bottom(); ++y)
            for (int x = room.left(); x <= room.right(); ++x)
                if (shot.pixelColor(x, y).lightness() < 90) right = std::max(right, x);
        ASSERT_GE(right, 0) << c.text;
        EXPECT_LT(right, room.right() - 1) << c.text << ": the text runs into the edge";
        if (QFontMetrics(c.label->font()).horizontalAdvance(c.text) <= room.width()) continue;
        // Shrunk only as far as needed: the ink reaches well past the middle.
        EXPECT_GT(right, room.left() + room.width() * 3 / 4) << c.text;
    }
}

TEST_F(MonitorTest, GridDrawsLogosLocalTimesAndHighlights)
{
    AddRow(*dep, {"Red Air", "RD 1", "Paris", "09:15", "Boarding", "A320", "A1"});
    TBoardWindow* w = Open();
    TBoardGrid* g = w->DeparturesGrid;
    const QImage shot = g->viewport()->grab().toImage();
    const QRect airline = g->visualRect(g->model()->index(0, g->ViewColumn("dxDBGridDep_Airline")));
    EXPECT_EQ(shot.pixelColor(airline.center()), QColor(Qt::red));
    // Highlighted remark: board text colour as the fill.
    const QRect remark = g->visualRect(g->model()->index(0, g->ViewColumn("dxDBGridDep_Remarks")));
    EXPECT_EQ(shot.pixelColor(remark.right() - 1, remark.bottom() - 1), QColor(0xFF, 0xFF, 0x00));

    // A logo replaced on disk shows at the next repaint.
    ASSERT_TRUE(WriteBmp(flagDir.filePath("RED.BMP"), Qt::green, {30, 8}));
    const QImage again = g->viewport()->grab().toImage();
    EXPECT_EQ(again.pixelColor(airline.center()), QColor(Qt::green));
}

TEST_F(MonitorTest, GridAndDrawnCellsShareTheTextLine)
{
    // The window draws AIRLINE, TIME and REMARKS at the cell's top; the grid's own
    // cells must put their text on the same line, or a row reads as two.
    state.UtcOffsetHours = 0;
    AddRow(*dep, {"Nobody", "0915", "0915", "09:15", "0915", "A320", "0915"});
    TBoardWindow* w = Open();
    TBoardGrid* g = w->DeparturesGrid;
    const QImage shot = g->viewport()->grab().toImage();
    const QColor fill = g->Color();
    const auto inkTop = [&](const char* column) {
        const QRect cell = g->visualRect(g->model()->index(0, g->ViewColumn(column)));
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (shot.pixelColor(x, y) != fill) return y - cell.top();
        return -1;
    };
    const int drawn = inkTop("dxDBGridDep_Time");
    ASSERT_GE(drawn, 0);
    EXPECT_EQ(inkTop("dxDBGridDep_Remarks"), drawn);
    for (const char* column : {"dxDBGridDep_Flight", "dxDBGridDep_FromTo", "dxDBGridDep_Gate"})
        EXPECT_EQ(inkTop(column), drawn) << column;
}

TEST_F(MonitorTest, AirportLabelShowsDescendersWholly)
{
    // The 13-pixel label holds a 13-pixel font: the letters must fit in it, descenders included.
    TBoardWindow* w = Open();
    for (TBoardLabel* label : {w->AirportLabel, w->BoardTitle}) {
        const auto inkRows = [&](const char* text) {
            label->setText(text);
            const QImage shot = w->grab(label->geometry()).toImage();
            int top = -1, bottom = -1;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.red() > 160 && c.green() > 160 && c.blue() > 160) {
                        if (top < 0) top = y;
                        bottom = y;
                    }
                }
            return std::pair<int, int>(top, bottom);
        };
        const auto [xTop, xBottom] = inkRows("xxxx");
        const auto [gTop, gBottom] = inkRows("gjpy");
        const auto [hTop, hBottom] = inkRows("HHHH");
        ASSERT_GE(xBottom, 0);
        const QFontMetrics fm(label->font());
        // The descenders reach below the base line, inside the label.
        EXPECT_GE(gBottom - xBottom, fm.descent() - 1) << label->objectName().toStdString();
        EXPECT_LT(gBottom, label->height());
        // Capitals stand on the same base line and keep their height.
        EXPECT_EQ(hBottom, xBottom);
        EXPECT_GE(hBottom - hTop + 1, fm.capHeight() - 1);
    }
}

TEST_F(MonitorTest, TheBoardIsAWindowOfItsOwnBesideItsOwner)
{
    // The main window goes to the notification area, or is minimised where there is
    // none: a board tied to it as its transient would go with it.
    auto owner = std::make_unique<QWidget>();
    owner->show();
    QPointer<TBoardWindow> w = new TBoardWindow(state, dep.get(), arr.get(), airlines.get(), report.get(), owner.get());
    ASSERT_NE(w->windowHandle(), nullptr);
    EXPECT_EQ(w->windowHandle()->transientParent(), nullptr);
    w->SetStayOnTop(false);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowHandle()->transientParent(), nullptr);
    w->SetStayOnTop(true);
    EXPECT_EQ(w->windowHandle()->transientParent(), nullptr);
    owner->hide();
    EXPECT_TRUE(w->isVisible());
    // The owner still frees it.
    owner.reset();
    EXPECT_TRUE(w.isNull());
}

TEST_F(MonitorTest, ShowBoardSwitchesTheDisplayState)
{
    TBoardWindow* w = Open();
    w->ShowBoard(false);
    EXPECT_EQ(w->BoardTitle->text(), "ARRIVALS");
    EXPECT_TRUE(w->ArrivalsGrid->isVisible());
    EXPECT_FALSE(w->DeparturesGrid->isVisible());
    EXPECT_FALSE(state.DeparturesShown);
    w->ShowBoard(true);
    EXPECT_EQ(w->BoardTitle->text(), "DEPARTURES");
    EXPECT_TRUE(w->DeparturesGrid->isVisible());
    EXPECT_FALSE(w->ArrivalsGrid->isVisible());
    EXPECT_TRUE(state.DeparturesShown);
}

TEST_F(MonitorTest, ColumnsFitBesideTheScrollBar)
{
    TBoardWindow* w = Open();
    for (int i = 0; i < 40; ++i) AddRow(*dep, {"Red Air", "RD " + std::to_string(i), "x", "08:00", "", "", ""});
    TBoardGrid* g = w->DeparturesGrid;
    g->FullRefresh();
    QApplication::processEvents();
    ASSERT_TRUE(g->verticalScrollBar()->isVisible());
    int sum = 0;
    for (int c = 0; c < g->model()->columnCount(); ++c)
        if (!g->isColumnHidden(c)) sum += g->columnWidth(c);
    EXPECT_LE(sum, g->viewport()->width());
    EXPECT_GE(sum, g->viewport()->width() - 6);
}

TEST_F(MonitorTest, AirportPicture)
{
    TBoardWindow* w = Open();
    EXPECT_TRUE(w->LoadAirportPicture(flagDir.filePath("RED.BMP")));
    EXPECT_FALSE(w->AirportPicture->pixmap().isNull());
    // An unreadable file keeps the picture; a missing one clears it.
    QFile junk(flagDir.filePath("JUNK.BMP"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    junk.close();
    EXPECT_FALSE(w->LoadAirportPicture(flagDir.filePath("JUNK.BMP")));
    EXPECT_FALSE(w->AirportPicture->pixmap().isNull());
    EXPECT_FALSE(w->LoadAirportPicture(flagDir.filePath("NONE.BMP")));
    EXPECT_TRUE(w->AirportPicture->pixmap().isNull());
    // By ICAO code from the flag folder, without regard to case; never from outside it.
    EXPECT_TRUE(w->LoadAirportPicture(state.FlagPath, "red"));
    EXPECT_FALSE(w->AirportPicture->pixmap().isNull());
    EXPECT_FALSE(w->LoadAirportPicture(state.FlagPath, "../x"));
    EXPECT_TRUE(w->AirportPicture->pixmap().isNull());
}

TEST_F(MonitorTest, AnAirportPictureThatIsNoRegularFileIsNotOpened)
{
    TBoardWindow* w = Open();
    ASSERT_TRUE(w->LoadAirportPicture(state.FlagPath, "red"));
    // A named pipe in the picture's place: opening it would wait for a writer.
    const QString fifo = flagDir.filePath("PIPE.BMP");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A writer that answers an open, so a reader that does open the pipe reads junk
    // instead of waiting for good.
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        if (fd >= 0) {
            (void)!::write(fd, "junk", 4);
            ::close(fd);
        }
    });
    EXPECT_FALSE(w->LoadAirportPicture(state.FlagPath, "pipe"));
    EXPECT_TRUE(w->AirportPicture->pixmap().isNull());  // none shown
    // Release the writer when nothing opened the pipe.
    const int release = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (release >= 0) ::close(release);
    // A folder in its place shows none either.
    ASSERT_TRUE(QDir(flagDir.path()).mkdir("DIR.BMP"));
    ASSERT_TRUE(w->LoadAirportPicture(state.FlagPath, "red"));
    EXPECT_FALSE(w->LoadAirportPicture(state.FlagPath, "dir"));
    EXPECT_TRUE(w->AirportPicture->pixmap().isNull());
}

TEST_F(MonitorTest, AColourNotChosenKeepsTheGridsColour)
{
    TBoardWindow* w = Open();
    w->DeparturesGrid->SetBoardColors(QColor(), QColor(Qt::darkGreen));
    EXPECT_EQ(w->DeparturesGrid->Color(), QColor(Qt::darkGreen));
    EXPECT_EQ(w->DeparturesGrid->FontColor(), QColor(0xFF, 0xFF, 0x00));
    w->DeparturesGrid->SetBoardColors(QColor(Qt::white), QColor());
    EXPECT_EQ(w->DeparturesGrid->Color(), QColor(Qt::darkGreen));
    EXPECT_EQ(w->DeparturesGrid->FontColor(), QColor(Qt::white));
}

}  // namespace

namespace {
TEST_F(MonitorTest, RowsArrivingAfterConstructionKeepTheColumns)
{
    dep->Close();
    TBoardWindow* w = Open();
    dep->CreateDataSet();
    AddRow(*dep, {"Red Air", "RD 100", "Paris", "08:00", "On time", "A320", "A1"});
    AddRow(*dep, {"Red Air", "RD 300", "Rome", "07:00", "Boarding", "B737", "A2"});
    dep->EmptyDataSet();
    AddRow(*dep, {"Red Air", "RD 100", "Paris", "08:00", "On time", "A320", "A1"});
    AddRow(*dep, {"Red Air", "RD 300", "Rome", "07:00", "Boarding", "B737", "A2"});
    AddRow(*dep, {"Red Air", "RD 200", "Oslo", "09:00", "Closed", "A321", "A3"});
    w->DeparturesGrid->FullRefresh();
    EXPECT_EQ(Captions(w->DeparturesGrid), QStringList({"AIRLINE", "FLIGHT", "TO", "TIME", "GATE", "REMARKS"}));
    EXPECT_EQ(ColumnTexts(w->DeparturesGrid, "FLIGHT"), QStringList({"RD 300", "RD 200", "RD 100"}));
    const int total = w->DeparturesGrid->viewport()->width();
    const int gate = w->DeparturesGrid->columnWidth(w->DeparturesGrid->ViewColumn("dxDBGridDep_Gate"));
    EXPECT_NEAR(gate, total * 62 / 323, 2);

    // What the user changed survives the next scan's reload of the rows.
    TBoardGrid* g = w->DeparturesGrid;
    QHeaderView* h = g->horizontalHeader();
    h->moveSection(h->visualIndex(g->ViewColumn("dxDBGridDep_Remarks")), 0);
    g->sortByColumn(g->ViewColumn("dxDBGridDep_Time"), Qt::AscendingOrder);
    dep->EmptyDataSet();
    AddRow(*dep, {"Red Air", "RD 100", "Paris", "08:00", "On time", "A320", "A1"});
    AddRow(*dep, {"Red Air", "RD 300", "Rome", "07:00", "Boarding", "B737", "A2"});
    EXPECT_EQ(Captions(g), QStringList({"REMARKS", "AIRLINE", "FLIGHT", "TO", "TIME", "GATE"}));
    EXPECT_EQ(ColumnTexts(g, "TIME"), QStringList({"07:00", "08:00"}));
}
}  // namespace

namespace {
// A font named beyond the Windows code page, as a Unicode settings file holds it, is the
// one the board asks for.
TEST_F(MonitorTest, TheBoardAsksForAUnicodeFontNameAsGiven)
{
    const QString font = QString::fromUtf8(
        "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF");  // ＭＳ ゴシック
    state.BoardFontName = font;
    TBoardWindow* w = Open();
    for (TBoardGrid* g : {w->DeparturesGrid, w->ArrivalsGrid}) EXPECT_EQ(g->font().family(), font);
}

// The board font's style belongs to the rows: the column header stays plain 8 pt.
TEST_F(MonitorTest, TheBoardFontStyleLeavesTheColumnHeaderPlain)
{
    for (uint8_t style : {uint8_t(fsBold), uint8_t(fsItalic), uint8_t(fsUnderline), uint8_t(fsStrikeOut),
                          uint8_t(fsBold | fsItalic | fsUnderline | fsStrikeOut)}) {
        SCOPED_TRACE(int(style));
        state.BoardFontStyle = style;
        TBoardWindow* w = Open();
        w->ArrivalsGrid->SetBoardFont("DejaVu Sans", 12, style);
        for (TBoardGrid* g : {w->DeparturesGrid, w->ArrivalsGrid}) {
            const QFont header = g->horizontalHeader()->font();
            EXPECT_FALSE(header.bold());
            EXPECT_FALSE(header.italic());
            EXPECT_FALSE(header.underline());
            EXPECT_FALSE(header.strikeOut());
            EXPECT_EQ(header.pointSize(), 8);
        }
        EXPECT_EQ(w->ArrivalsGrid->font().pointSize(), 12);
        EXPECT_EQ(w->ArrivalsGrid->font().italic(), (style & fsItalic) != 0);
    }
}
}  // namespace

namespace {
// The board opens at the screen's top-left corner and keeps the place the user
// dragged it to when it is shown again;
// a window manager asked to place it would put it elsewhere each time.
TEST_F(MonitorTest, OpensAtTheTopLeftCornerAndKeepsItsPlace)
{
    TBoardWindow* w = Open();
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    EXPECT_TRUE(w->testAttribute(Qt::WA_Moved));  // a place asked for, not left to the window manager
    w->move(120, 80);                             // as a drag does
    w->hide();
    w->show();
    EXPECT_EQ(w->pos(), QPoint(120, 80));
    w->SetStayOnTop(false);
    EXPECT_EQ(w->pos(), QPoint(120, 80));
}
}  // namespace
