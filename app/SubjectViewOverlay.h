// A drawing laid over the subject view (guide lines, fitted text lines):
// a transparent widget of the view's size that takes no mouse, follows the
// view's size, and draws in photo coordinates through the view's transform.
#pragma once

#include "SubjectView.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <memory>

namespace quadrata {

class TSubjectViewOverlay : public QWidget {
public:
    // Draws nothing once `AAlive` (the window's tools) is gone.
    TSubjectViewOverlay(TSubjectView* AView, const QString& AName, std::weak_ptr<bool> AAlive)
        : QWidget(AView), view_(AView), alive_(std::move(AAlive)) {
        setObjectName(AName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(AView->rect());
        AView->installEventFilter(this);
    }

protected:
    // What the overlay shows; `t` maps photo coordinates onto the view.
    virtual void paintOver(QPainter& p, const TViewTransform& t) = 0;

    void paintEvent(QPaintEvent*) override {
        if (alive_.expired())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintOver(p, view_->Transform());
    }

    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AWatched == view_ && AEvent->type() == QEvent::Resize && !alive_.expired())
            setGeometry(view_->rect());
        return false;
    }

private:
    TSubjectView* view_;
    std::weak_ptr<bool> alive_;
};

} // namespace quadrata
