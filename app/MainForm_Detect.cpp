// TForm1: the subject's corners found in the background (TCornerFinder)
// and placed as the subject handles.
#include "MainForm.h"

#include "SubjectView.h"

#include <QCoreApplication>

namespace quadrata {

QString TForm1::searchingMessage() {
    return QCoreApplication::translate("Messages", "四隅を検出しています...");
}

QString TForm1::noSubjectMessage() {
    return QCoreApplication::translate("Messages", "被写体が見つかりません。四隅は内側の長方形にあります。");
}

QString TForm1::reviewSubjectMessage() {
    return QCoreApplication::translate("Messages", "四隅の検出に自信がありません。確認してください。");
}

void TForm1::restartDetection() {
    waitingCorners_.reset();
    // The pixels changed: fits of the old ones no longer hold.
    curvedNewPicture();
    if (SrcBitmap->HasPixels())
        CornerFinder->Start(*SrcBitmap);
    else
        CornerFinder->Forget();
}

bool TForm1::placeDetectedCorners() {
    const std::int32_t w = SrcBitmap->Width(), h = SrcBitmap->Height();
    const auto& found = CornerFinder->Subject();
    if (!found) {
        // Still searching: the inset rectangle until the corners come.
        SubjectView->SetCorners(InitialSubjectCorners(w, h));
        waitingCorners_ = TWaitingCorners{SubjectView->Corners(), false};
        return true;
    }
    if (!*found) {
        SubjectView->SetCorners(InitialSubjectCorners(w, h));
        return false;
    }
    TQuad q = **found;
    for (TPlanePoint& p : q)
        p = ClampHandle(p, w, h);
    SubjectView->SetCorners(q);
    SubjectView->SetReview(CornerFinder->SubjectReview());
    // A corner found beyond the photo (a page the frame cuts off at a
    // corner) is brought into the view, unless the user has zoomed.
    if (SubjectView->Zoom().Zoom() == 1)
        SubjectView->FitToCorners();
    return true;
}

void TForm1::subjectFound() {
    if (!waitingCorners_)
        return;
    const TWaitingCorners waiting = *waitingCorners_;
    waitingCorners_.reset();
    // Moved, dragged or left meanwhile: the user's placement stays.
    const TQuad& now = SubjectView->Corners();
    for (std::size_t i = 0; i < 4; ++i)
        if (now[i].X != waiting.Placed[i].X || now[i].Y != waiting.Placed[i].Y)
            return;
    if (!SubjectMode() || !hasSubject_ || SubjectView->Dragging())
        return;
    RunGuarded([&] {
        showDetectedCorners();
        if (waiting.AsNewStep)
            RecordPlacement(QT_TRANSLATE_NOOP("Messages", "四隅の検出"));
        else
            AmendPlacement();
        ScheduleLiveFrame();
    });
}

void TForm1::showDetectedCorners() {
    const bool found = placeDetectedCorners();
    SubjectView->update();
    showEstimate();
    if (!found)
        SetStatusText(noSubjectMessage());
    else if (SubjectView->Review())
        SetStatusText(reviewSubjectMessage());
}

void TForm1::ActionDetectCornersExecute(QAction*) {
    if (!SrcBitmap->HasPixels())
        return;
    if (!SubjectMode())
        SetSubjectMode(true);
    if (!CornerFinder->Subject()) {
        // The search of this photo still runs: the corners move when it ends.
        hasSubject_ = true;
        waitingCorners_ = TWaitingCorners{SubjectView->Corners(), true};
        SetStatusText(searchingMessage());
        return;
    }
    hasSubject_ = true;
    showDetectedCorners();
    RecordPlacement(QT_TRANSLATE_NOOP("Messages", "四隅の検出"));
}

} // namespace quadrata
