/*
 * Keeps a position between min and max for a bound line edit. Each arrow press goes through Step.
 * Step reads the edit's number back, emits the proposed value, and writes it only when it is in
 * range. Associate sets the range but leaves the edit's text as it is.
 */
#include "app/UpDown.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

TUpDown::TUpDown(QLineEdit* associate, int min, int max, QWidget* parent) : TUpDown(parent)
{
    Associate(associate, min, max);
}

void TUpDown::Associate(QLineEdit* associate, int min, int max)
{
    associate_ = associate;
    min_ = min;
    max_ = max;
    position_ = min;
}

TUpDown::TUpDown(QWidget* parent) : QWidget(parent)
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (auto* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        lay->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SyncFromEdit()
{
    if (!associate_) return;
    bool ok = false;
    const int v = associate_->text().trimmed().toInt(&ok);
    if (ok) position_ = std::clamp(v, min_, max_);
}

void TUpDown::SetPosition(int value)
{
    position_ = std::clamp(value, min_, max_);
    if (associate_) associate_->setText(QString::number(position_));
}

void TUpDown::Step(int direction)
{
    // Stepping starts from what the edit shows rather than from a stale position. For example,
    // with range 0..59 and the edit showing 75, the position becomes 59, so up proposes 60 and
    // nothing changes.
    SyncFromEdit();
    const int proposed = position_ + direction;
    emit changing(proposed, direction);
    if (proposed < min_ || proposed > max_) return;
    SetPosition(proposed);
}
