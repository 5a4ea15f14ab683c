#pragma once
// An up-down control bound to a masked edit: its arrows step the number the edit shows,
// within a range and without wrapping, and report the proposed value first.

#include <QWidget>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit* associate, int min, int max, QWidget* parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    // Takes the number the edit now shows (kept when it shows none) and shows it again.
    void SyncFromEdit();
    void SetPosition(int value);
    // A press of an arrow, as the user makes it (+1 up, -1 down).
    void Step(int direction);

signals:
    // The proposed position; one beyond the range at either end, where nothing changes.
    void changingEx(int newValue, int direction);

private:
    QLineEdit* associate_;
    int min_, max_, position_;
    QToolButton* up_;
    QToolButton* down_;
};
