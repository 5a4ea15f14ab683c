/*
 * Lays out and prints a banded airline board report. TQuickRep pages a dataset's rows onto a
 * landscape A4 page, measuring in millimetres, and TReportFormAL builds its title, column header,
 * detail and page footer bands and fills each detail row. Print draws the title once and the
 * header on every page. It then draws one detail band per row that the BeforePrint handler lets
 * through, and starts a new page when the next band would reach the footer. The detail handler
 * shows a logo from the ICAO table in place of the airline text and shifts the time to local time.
 * The modeless preview keeps its own copy of the binding and runs Print again each time it
 * repaints.
 */
#include "windows/Rep_Airline2_RC3.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>

#include <exception>

#include "app/BoardRemarks.h"
#include "app/MainState.h"
#include "platform/ClientDataSet.h"
#include "windows/BoardCells.h"
#include "windows/DataSetModel.h"
#include "windows/ErrorBox.h"

TReportFormAL* ReportFormAL = nullptr;

namespace {

QFont ReportFont(int points, bool italic = false) {
    // No style hint: with one, a system without Arial gets any sans font instead of
    // the stand-in with Arial's widths that its font configuration names.
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(points);
    f.setItalic(italic);
    return f;
}

// Gets an element's text for one page. A label gives its fixed caption, and a data text gives its
// field from the dataset's current row, or empty when unbound. A system field gives its prefix
// followed by the page number or the report title, so the prefix "Page " on page 3 gives "Page 3".
// Any other element gives empty text.
QString ElementText(const TQRPrintable& e, int page, const QString& reportTitle) {
    if (auto* l = dynamic_cast<const TQRLabel*>(&e)) return l->Caption;
    if (auto* d = dynamic_cast<const TQRDBText*>(&e)) {
        if (d->DataSet == nullptr) return {};
        return FromText8(d->DataSet->FieldByName(d->DataField).AsString());
    }
    if (auto* s = dynamic_cast<const TQRSysData*>(&e)) {
        return s->Data == TQRSysData::qrsPageNumber ? s->Text + QString::number(page) : s->Text + reportTitle;
    }
    return {};
}

// Restores the board's current row after the run, which walks every row.
class RowKeeper {
public:
    // The row is taken only from an active dataset; 0 marks that there is nothing to restore.
    explicit RowKeeper(TClientDataSet* ds) : ds_(ds), recNo_(ds && ds->Active() ? ds->RecNo() : 0) {}
    ~RowKeeper() {
        try {
            // The row is set back only if it still exists, from 1 to RecordCount. Errors are
            // swallowed because this runs while Print may be unwinding from an exception.
            if (ds_ && ds_->Active() && recNo_ > 0 && recNo_ <= ds_->RecordCount()) ds_->SetRecNo(recNo_);
        } catch (...) {
        }
    }

private:
    TClientDataSet* ds_;
    int recNo_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQuickRep

void TQuickRep::SetupPrinter(QPrinter& printer) const {
    // Preview calls this too, so its pages have the same size, orientation and margins as a real
    // print.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPageMargins(QMarginsF(Margin, Margin, Margin, Margin), QPageLayout::Millimeter);
    printer.setFullPage(false);
    printer.setCopyCount(1);
    printer.setDuplex(QPrinter::DuplexNone);
    printer.setDocName(Description);
}

TQRBand* TQuickRep::BandOf(TQRBand::TBandType type) const {
    for (TQRBand* b : Bands) {
        if (b->BandType == type) return b;
    }
    return nullptr;
}

int TQuickRep::RowsOnFirstPage() const {
    const TQRBand* title = BandOf(TQRBand::rbTitle);
    const TQRBand* header = BandOf(TQRBand::rbColumnHeader);
    const TQRBand* detail = BandOf(TQRBand::rbDetail);
    const TQRBand* footer = BandOf(TQRBand::rbPageFooter);
    const double room = PageHeight - 2 * Margin - (title ? title->Height : 0) - (header ? header->Height : 0) -
                        (footer ? footer->Height : 0);
    return detail && detail->Height > 0 ? static_cast<int>(room / detail->Height + 1e-9) : 0;
}

// Works the same way as the first page, but without the title band, which only page 1 carries.
int TQuickRep::RowsOnLaterPage() const {
    const TQRBand* header = BandOf(TQRBand::rbColumnHeader);
    const TQRBand* detail = BandOf(TQRBand::rbDetail);
    const TQRBand* footer = BandOf(TQRBand::rbPageFooter);
    const double room = PageHeight - 2 * Margin - (header ? header->Height : 0) - (footer ? footer->Height : 0);
    return detail && detail->Height > 0 ? static_cast<int>(room / detail->Height + 1e-9) : 0;
}

// Draws one band with its top at a millimetre offset from the printable area. Millimetres become
// device pixels through the printer resolution that Print stores in dpi_, so this must only run
// inside Print. The band is filled white and then its enabled elements are drawn in list order,
// followed by its frame.
void TQuickRep::PrintBand(QPainter& p, const TQRBand& band, double top, int page) {
    // For example, 25.4 mm at 600 dpi is 600 pixels.
    const auto px = [this](double mm) { return mm * Dpi() / 25.4; };
    const QRectF bandRect(0, px(top), px(BandWidth()), px(band.Height));
    p.fillRect(bandRect, Qt::white);

    for (const TQRPrintable* e : band.Elements) {
        if (!e->Enabled) continue;
        const double x = px(e->Left);
        const double y = px(top + e->Top);
        if (auto* img = dynamic_cast<const TQRImage*>(e)) {
            // An image with no picture draws nothing, so the elements under it show through.
            if (!img->Picture.isNull()) {
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRectF(x, y, px(img->Width), px(img->Height)), img->Picture);
            }
            continue;
        }
        const QString text = ElementText(*e, page, ReportTitle);
        p.setFont(e->Font);
        const QFontMetricsF fm(e->Font, p.device());
        // A zero width or height sizes the box to the text, so the fill covers just the text.
        const double w = e->Width > 0 ? px(e->Width) : fm.horizontalAdvance(text);
        const double h = e->Height > 0 ? px(e->Height) : fm.height();
        const QRectF box(x, y, w, h);
        const auto* sys = dynamic_cast<const TQRSysData*>(e);
        // Each text box is filled before its text is drawn, so it hides whatever earlier elements
        // drew under it. Only system fields have their own background colour.
        p.fillRect(box, sys ? sys->Background : QColor(Qt::white));
        p.setPen(Qt::black);
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, text);
    }

    // The frame is 0.25 mm thick but never thinner than one device pixel. It is inset by half its
    // width so the stroke stays inside the band.
    const double line = qMax(1.0, px(0.25));
    if (band.Frame == TQRBand::frBox) {
        p.setPen(QPen(Qt::black, line, Qt::SolidLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(bandRect.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    } else if (band.Frame == TQRBand::frBottomDotted) {
        p.setPen(QPen(Qt::black, line, Qt::DotLine));
        p.drawLine(QPointF(bandRect.left(), bandRect.bottom() - line / 2),
                   QPointF(bandRect.right(), bandRect.bottom() - line / 2));
    }
}

// Returns the number of pages printed, and throws if the printer cannot be started. y counts
// millimetres from the top of the printable area, so the footer always sits at footerTop.
int TQuickRep::Print(QPrinter& printer) {
    SetupPrinter(printer);
    QPainter p;
    if (!p.begin(&printer)) throw std::runtime_error("The printer could not be started.");
    dpi_ = printer.resolution();

    TQRBand* title = BandOf(TQRBand::rbTitle);
    TQRBand* header = BandOf(TQRBand::rbColumnHeader);
    TQRBand* detail = BandOf(TQRBand::rbDetail);
    TQRBand* footer = BandOf(TQRBand::rbPageFooter);
    const double usable = PageHeight - 2 * Margin;
    const double footerTop = usable - (footer ? footer->Height : 0);

    int page = 1;
    double y = 0;
    // The title goes only on page 1; the header goes on every page.
    const auto startPage = [&] {
        if (page == 1 && title) {
            PrintBand(p, *title, y, page);
            y += title->Height;
        }
        if (header) {
            PrintBand(p, *header, y, page);
            y += header->Height;
        }
    };
    const auto endPage = [&] {
        if (footer) PrintBand(p, *footer, footerTop, page);
    };

    startPage();
    // With no active dataset or no detail band, one page is printed with only its title, header
    // and footer.
    if (DataSet && detail && DataSet->Active()) {
        RowKeeper keep(DataSet);
        DataSet->First();
        while (!DataSet->Eof()) {
            bool printBand = true;
            // The handler may clear printBand to skip a row; a skipped row takes no room.
            if (detail->BeforePrint) detail->BeforePrint(detail, printBand);
            if (printBand) {
                // Example: with a usable height of 190, footerTop is 179.4. After the title and
                // header y is 26.5, and after 14 rows it is 174.9. The next row would end at
                // 185.5, so the page breaks.
                if (y + detail->Height > footerTop + 1e-9) {
                    endPage();
                    printer.newPage();
                    ++page;
                    y = 0;
                    startPage();
                }
                PrintBand(p, *detail, y, page);
                y += detail->Height;
            }
            DataSet->Next();
        }
    }
    // This closes the last page, which still gets its footer when there are no rows.
    endPage();
    p.end();
    return page;
}

// ---------------------------------------------------------------------------------------------
// TReportFormAL

TReportFormAL::TReportFormAL(MainState& state, TClientDataSet* cdsIcao, QObject* parent)
    : QObject(parent), state_(state), cdsIcao_(cdsIcao) {
    setObjectName(QStringLiteral("ReportFormAL"));

    const QFont normal = ReportFont(10);
    // label and dbText give an element its caption or field, its position in millimetres within
    // its band, and the 10-point font.
    const auto label = [&](TQRLabel& l, const char* caption, double left, double top) {
        l.Caption = QString::fromLatin1(caption);
        l.Left = left;
        l.Top = top;
        l.Font = normal;
    };
    const auto dbText = [&](TQRDBText& t, const char* field, double left, double top) {
        t.DataField = field;
        t.Left = left;
        t.Top = top;
        t.Font = normal;
    };

    TitleBand1.BandType = TQRBand::rbTitle;
    TitleBand1.Height = 15.9;
    TitleBand1.Frame = TQRBand::frBox;
    QRReportTitle.Data = TQRSysData::qrsReportTitle;
    QRReportTitle.Left = 0.0;
    QRReportTitle.Top = 2.8;
    QRReportTitle.Font = ReportFont(16, true);
    QRReportTitle.Background = QColor(0xC0, 0xC0, 0xC0);  // silver
    TitleBand1.Elements = {&QRReportTitle};

    ColumnHeaderBand1.BandType = TQRBand::rbColumnHeader;
    ColumnHeaderBand1.Height = 10.6;
    ColumnHeaderBand1.Frame = TQRBand::frBottomDotted;
    label(QRLAirline, "AIRLINE", 0.0, 4.2);
    label(QRLFlight, "FLIGHT", 31.8, 4.2);
    label(QRToFromLabel, "QRToFromLabel", 48.0, 4.2);
    QRToFromLabel.Width = 11.6;
    label(QRLApt, "AIRPORT", 62.1, 4.2);
    label(QRLTime, "Local TIME", 144.6, 4.2);
    label(QRLGate, "Gate", 191.2, 4.2);
    label(QRLAircraft, "Aircraft", 233.5, 4.2);
    ColumnHeaderBand1.Elements = {&QRLAirline, &QRLFlight, &QRToFromLabel, &QRLApt,
                                  &QRLTime,    &QRLGate,   &QRLAircraft};

    DetailBand1.BandType = TQRBand::rbDetail;
    DetailBand1.Height = 10.6;
    dbText(QRAirline, "Airline", 0.0, 2.8);
    QRAirlineLogo.Left = 0.0;
    QRAirlineLogo.Top = 2.1;
    QRAirlineLogo.Width = 23.6;
    QRAirlineLogo.Height = 6.7;
    dbText(QRDBText1, "Flight", 31.0, 2.8);
    dbText(QRDBText2, "Airport", 62.1, 2.8);
    label(QRLLoc_Time, "LocTime", 143.9, 2.8);
    dbText(QRDBText3, "Slot", 191.9, 2.8);
    dbText(QRDBText4, "Model", 234.2, 2.8);
    // The logo lies over the airline text.
    DetailBand1.Elements = {&QRAirline, &QRAirlineLogo, &QRDBText1, &QRDBText2,
                            &QRLLoc_Time, &QRDBText3, &QRDBText4};
    // Print calls this for every row before drawing the detail band. It sets that row's logo,
    // airline text visibility and time.
    DetailBand1.BeforePrint = [this](TQRBand* sender, bool& print) { DetailBand1BeforePrint(sender, print); };

    PageFooterBand1.BandType = TQRBand::rbPageFooter;
    PageFooterBand1.Height = 10.6;
    QRSysData1.Data = TQRSysData::qrsPageNumber;
    QRSysData1.Left = 0.0;
    QRSysData1.Top = 2.8;
    QRSysData1.Font = normal;
    PageFooterBand1.Elements = {&QRSysData1};

    QuickRep1.Bands = {&TitleBand1, &ColumnHeaderBand1, &DetailBand1, &PageFooterBand1};
}

// The global is cleared only when it points at this object.
TReportFormAL::~TReportFormAL() {
    if (ReportFormAL == this) ReportFormAL = nullptr;
}

// The report walks this dataset, and the five data texts read their fields from its current row.
// The handler also reads the airline and time through QRAirline's dataset.
void TReportFormAL::BindDataSet(TClientDataSet* dataSet) {
    QuickRep1.DataSet = dataSet;
    for (TQRDBText* t : {&QRAirline, &QRDBText1, &QRDBText2, &QRDBText3, &QRDBText4}) t->DataSet = dataSet;
}

// Looks up the row's trimmed airline in the ICAO table, ignoring case, and reads its LOGO. This
// moves the ICAO table's current row, and a failed read counts as no logo.
void TReportFormAL::DetailBand1BeforePrint(TQRBand*, bool&) {
    TClientDataSet* rows = QRAirline.DataSet;
    // Throwing here ends Print; RowKeeper still restores the board row.
    if (rows == nullptr) throw EDatabaseError("The report has no dataset.");
    const std::string airline = rows->FieldByName("AIRLINE").AsString();
    const std::string time = rows->FieldByName("TIME").AsString();

    std::string logo;
    if (cdsIcao_ != nullptr && cdsIcao_->Locate("Airline", TrimBoardText(airline), loCaseInsensitive)) {
        try {
            logo = cdsIcao_->FieldByName("LOGO").AsString();
        } catch (...) {
            logo.clear();
        }
    }

    // Exactly one of the two is shown. The airline text appears when there is no logo name or its
    // picture cannot be read; otherwise the logo picture appears.
    QRAirline.Enabled = false;
    if (!logo.empty()) {
        QImage picture = logos_.Image(LogoFilePath(state_.FlagPath, logo));
        if (picture.isNull()) {
            QRAirline.Enabled = true;
            QRAirlineLogo.Picture = QImage();
        } else {
            QRAirlineLogo.Picture = picture;
        }
    } else {
        QRAirlineLogo.Picture = QImage();
        QRAirline.Enabled = true;
    }

    // The row's time shifted by the state's UTC offset. An empty result leaves the caption as it
    // was.
    const std::string local = ShiftBoardTime(TrimBoardText(time), state_.UtcOffsetHours);
    if (!local.empty()) QRLLoc_Time.Caption = FromText8(local);
}

int TReportFormAL::Print(QPrinter& printer) {
    return QuickRep1.Print(printer);
}

int TReportFormAL::PrintToPdf(const QString& path) {
    // HighResolution is used so that text and frames come out sharp in the PDF. Print sets the
    // page layout and returns the page count.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return Print(printer);
}

QPrintPreviewDialog* TReportFormAL::PreviewModeless(QWidget* parent) {
    // The printer must outlive this call, so it lives on the heap and is deleted when the dialog
    // is destroyed. The dialog deletes itself on close.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    QuickRep1.SetupPrinter(*printer);
    auto* dialog = new QPrintPreviewDialog(printer, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(Caption);
    QObject::connect(dialog, &QObject::destroyed, [printer] { delete printer; });
    // The error box's parent falls back to null if the owner has gone by then.
    QPointer<QWidget> owner(parent);
    // The preview draws its pages again when the user prints from it, perhaps after the
    // report was bound to the other board for a newer preview: it keeps its own binding.
    struct Binding {
        TClientDataSet* dataSet;
        QString title, toFrom, pagePrefix;
    };
    // The dataset and texts are copied now, when the preview opens, and are put back before each
    // repaint.
    const Binding binding{QuickRep1.DataSet, QRReportTitle.Text, QRToFromLabel.Caption, QRSysData1.Text};
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, this, [this, owner, binding](QPrinter* target) {
        try {
            BindDataSet(binding.dataSet);
            QRReportTitle.Text = binding.title;
            QRToFromLabel.Caption = binding.toFrom;
            QRSysData1.Text = binding.pagePrefix;
            Print(*target);
        } catch (...) {
            // The run stops here; the box opens once the preview has finished painting.
            std::exception_ptr error = std::current_exception();
            // The error is held and rethrown on the next event loop turn inside RunGuarded, so it
            // is shown like any other error.
            QTimer::singleShot(0, this, [owner, error] {
                RunGuarded(owner.data(), [&] { std::rethrow_exception(error); });
            });
        }
    });
    if (auto* view = dialog->findChild<QPrintPreviewWidget*>()) view->fitInView();
    dialog->resize(900, 680);
    dialog->show();
    return dialog;
}
