#pragma once
// The About box: a picture and the version text, built once at creation.

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPlainTextEdit;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // exePath: the executable whose version information is shown; empty means
    // the running one.
    explicit TAboutBox(QWidget* parent = nullptr, const QString& exePath = QString());

    QLabel* aboutPicture = nullptr;
    QFrame* infoPanel = nullptr;
    QPlainTextEdit* versionText = nullptr;

private:
    void FormCreate();
    QString exePath_;
};
