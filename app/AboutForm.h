// The About box: the program's title, its version and the libraries it is
// built on with their licences. Shown modally from the Help menu.
#pragma once

#include <QDialog>

namespace quadrata {

class TAboutForm : public QDialog {
public:
    explicit TAboutForm(QWidget* AParent);
    // The version of this build ("1.0.0").
    static QString Version();
    // The credits text shown in the box, one library a line.
    static QString Credits();
};

} // namespace quadrata
