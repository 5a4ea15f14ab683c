/*
 * Builds the About dialog as a fixed-size window with a scaled art picture above a sunken panel
 * holding a read-only text box, then fills the box from the executable's version resource. The
 * constructor settles the executable path before FormCreate runs. FormCreate reads the resource's
 * first translation entry to build the string-table prefix, then looks up a fixed list of keys
 * under it. When there is no resource or no translation entry, the box shows a single fallback
 * line instead.
 */
#include "windows/AboutBox.h"

#include <cstring>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QVBoxLayout>

#include "platform/VersionInfo.h"
#include "windows/DataSetModel.h"
#include "windows/SplashWindow.h"

TAboutBox::TAboutBox(QWidget* parent, const QString& exePath)
    : QDialog(parent), exePath_(exePath.isEmpty() ? QCoreApplication::applicationFilePath() : exePath)
{
    setObjectName("AboutBox");
    setWindowTitle("About...");
    setFixedSize(203, 202);
    move(644, 260);

    aboutPicture = new QLabel(this);
    aboutPicture->setObjectName("aboutPicture");
    aboutPicture->setGeometry(8, 8, 185, 97);
    aboutPicture->setAlignment(Qt::AlignCenter);
    aboutPicture->setPixmap(
        DrawTarvArt(TarvArt::About).scaled(aboutPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    infoPanel = new QFrame(this);
    infoPanel->setObjectName("infoPanel");
    infoPanel->setGeometry(8, 112, 185, 81);
    infoPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    infoPanel->setLineWidth(2);  // lowered outer and inner bevel

    versionText = new QPlainTextEdit(infoPanel);
    versionText->setObjectName("versionText");
    versionText->setReadOnly(true);
    versionText->setLineWrapMode(QPlainTextEdit::NoWrap);
    versionText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    versionText->setFrameStyle(QFrame::NoFrame);
    auto* fill = new QVBoxLayout(infoPanel);
    fill->setContentsMargins(2, 2, 2, 2);
    fill->addWidget(versionText);

    FormCreate();
}

namespace {

// The version block declares Windows Latin-1 text (the 0x80-0x9F range
// included: euro, trade mark, typographic quotes).
QString Text8(const char* s, uint32_t len) { return FromText8(std::string(s, strnlen(s, len))); }

}  // namespace

void TAboutBox::FormCreate()
{
    const std::string exe = exePath_.toLocal8Bit().toStdString();
    uint32_t handle = 0;
    const uint32_t size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
    // A zero size means the file has no version resource; with nothrow a failed allocation leaves
    // the buffer null, and both cases reach the fallback text below.
    std::unique_ptr<char[]> buffer(size ? new (std::nothrow) char[size] : nullptr);

    QString prefix;
    bool haveInfo = buffer && GetFileVersionInfoA(exe.c_str(), handle, size, buffer.get());
    if (haveInfo) {
        void* tr = nullptr;
        uint32_t trLen = 0;
        // At least four bytes are needed to copy one language and code-page pair of two 16-bit
        // words.
        haveInfo = VerQueryValueA(buffer.get(), "\\VarFileInfo\\Translation", &tr, &trLen) && trLen >= 4;
        if (haveInfo) {
            uint16_t langCp[2];
            std::memcpy(langCp, tr, sizeof langCp);
            // For example language 0x0409 and code page 0x04e4 give the prefix
            // "\StringFileInfo\040904e4".
            prefix = QString::asprintf("\\StringFileInfo\\%04x%04x", langCp[0], langCp[1]);
        }
    }
    if (!haveInfo) {
        // The title drops the trailing dots when no version information is shown.
        setWindowTitle("About");
        versionText->clear();
        versionText->setPlainText("No version information available.");
        return;
    }

    auto query = [&](const char* key) -> QString {
        const std::string path = (prefix + '\\' + key).toStdString();
        void* value = nullptr;
        uint32_t len = 0;
        // A missing key or a null value gives an empty string, which the loop below skips and
        // which leaves the title empty for ProductName.
        if (!VerQueryValueA(buffer.get(), path.c_str(), &value, &len) || !value) return QString();
        // Text8 stops at the first NUL within len, so a terminator counted in the length is not
        // shown.
        return Text8(static_cast<const char*>(value), len);
    };

    setWindowTitle(query("ProductName"));

    struct Entry {
        const char* key;
        const char* label;
        bool lineBreak;
    };
    static const Entry entries[] = {
        {"CompanyName", "By:   ", true},
        {"FileDescription", "", false},
        {"FileVersion", "File Version:   ", true},
        {"LegalCopyright", "Copyright:   ", true},
        {"Comments", "", false},
    };
    // Each entry is one added line; one that carries its own line break is
    // followed by an empty line, which keeps it apart from the next entry.
    QStringList lines;
    for (const Entry& e : entries) {
        const QString value = query(e.key);
        // Absent keys add neither their line nor the empty line after it.
        if (value.isEmpty()) continue;
        lines << QString::fromLatin1(e.label) + value;
        if (e.lineBreak) lines << QString();
    }
    // With only CompanyName and FileVersion present the text is "By:   X", an empty line, "File
    // Version:   Y" and a trailing empty line.
    versionText->setPlainText(lines.join('\n'));
}
