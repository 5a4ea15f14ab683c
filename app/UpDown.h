#pragma once
// An up-down control bound to a masked edit: its arrows step the number the edit shows,
// within a range and without wrapping, and report the proposed value first.

#include <QWidget>

class QLineEdit;
class QToolButton;

class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);
    TUpDown(QLineEdit* associate, int min, int max, QWidget* parent = nullptr);
    // Binds the edit whose number it steps, within min to max.
    void Associate(QLineEdit* associate, int min, int max);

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
    void changing(int newValue, int direction);

private:
    QLineEdit* associate_ = nullptr;
    int min_ = 0, max_ = 0, position_ = 0;
    QToolButton* up_;
    QToolButton* down_;
};
