#pragma once
// The About box: a picture and the version text, built once at creation.

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPlainTextEdit;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    // exePath: the executable whose version information is shown; empty means
    // the running one.
    explicit TAboutForm(QWidget* parent = nullptr, const QString& exePath = QString());

    QLabel* imgAbout = nullptr;
    QFrame* Panel1 = nullptr;
    QPlainTextEdit* reVersionInfo = nullptr;

private:
    void FormCreate();
    QString exePath_;
};

extern TAboutForm* AboutForm;
