/*
 * Builds the modal About dialog: a large bold title, the build's version, a one-line purpose and a
 * list of the libraries used, stacked in a vertical layout. Version() and Credits() are static, so
 * their text can also be produced without a dialog; the constructor calls both.
 */
#include "AboutForm.h"

#include "Application.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

#include <jpeglib.h>
#include <nlohmann/detail/abi_macros.hpp>
#include <opencv2/core/version.hpp>
#include <png.h>
#include <zlib.h>

#ifndef QUADRATA_VERSION
// Builds that do not pass QUADRATA_VERSION show "unknown" as the version.
#define QUADRATA_VERSION "unknown"
#endif

namespace quadrata {

QString TAboutForm::Version() {
    return QStringLiteral(QUADRATA_VERSION);
}

// Qt's version is read at run time with qVersion(); the other versions come from header macros
// fixed at build time.
QString TAboutForm::Credits() {
// Two-step stringizing: the outer macro expands LIBJPEG_TURBO_VERSION first, so the inner # turns
// its value, not its name, into a string literal.
#define QUADRATA_STR2(x) #x
#define QUADRATA_STR(x) QUADRATA_STR2(x)
    QString jpeg = QStringLiteral("libjpeg-turbo");
#ifdef LIBJPEG_TURBO_VERSION
    // Without LIBJPEG_TURBO_VERSION the jpeg line carries no version number.
    jpeg += QStringLiteral(" ") + QStringLiteral(QUADRATA_STR(LIBJPEG_TURBO_VERSION));
#endif
    // One line a library the window and quadrata-cli are built from, with its licence.
    const QString lines[] = {
        QStringLiteral("Qt %1 (LGPL-3.0)").arg(QString::fromLatin1(qVersion())),
        QStringLiteral("OpenCV %1 (Apache-2.0)").arg(QStringLiteral(CV_VERSION)),
        jpeg + QStringLiteral(" (IJG License, BSD-3-Clause, zlib License)"),
        QStringLiteral("libpng %1 (libpng License)").arg(QString::fromLatin1(PNG_LIBPNG_VER_STRING)),
        QStringLiteral("zlib %1 (zlib License)").arg(QString::fromLatin1(ZLIB_VERSION)),
        QStringLiteral("stb_image (MIT or public domain)"),
        QStringLiteral("nlohmann-json %1.%2.%3 (MIT), in quadrata-cli")
            .arg(NLOHMANN_JSON_VERSION_MAJOR)
            .arg(NLOHMANN_JSON_VERSION_MINOR)
            .arg(NLOHMANN_JSON_VERSION_PATCH),
    };
#undef QUADRATA_STR
#undef QUADRATA_STR2
    // The library lines follow the translated heading, each after a newline, with none at the end.
    QString text = QCoreApplication::translate("About", "使用しているライブラリ:");
    for (const QString& line : lines)
        text += QLatin1Char('\n') + line;
    return text;
}

TAboutForm::TAboutForm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QCoreApplication::translate("About", "%1 について").arg(AppTitle()));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("Quadrata"), this);
    title->setObjectName(QStringLiteral("Label_Title"));
    QFont big = title->font();
    // 1.8 times the label's default point size, e.g. 9 pt becomes 16.2 pt.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    auto* version = new QLabel(QCoreApplication::translate("About", "バージョン %1").arg(Version()), this);
    version->setObjectName(QStringLiteral("Label_Version"));
    version->setAlignment(Qt::AlignHCenter);
    layout->addWidget(version);

    auto* purpose = new QLabel(QCoreApplication::translate("About", "写真をまっすぐにして切り出します。"), this);
    purpose->setObjectName(QStringLiteral("Label_Purpose"));
    purpose->setAlignment(Qt::AlignHCenter);
    layout->addWidget(purpose);

    auto* credits = new QLabel(Credits(), this);
    credits->setObjectName(QStringLiteral("Label_Credits"));
    credits->setAlignment(Qt::AlignHCenter);
    // Selectable so the credits can be copied; they stay read-only.
    credits->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(credits);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // SetFixedSize holds the dialog at the layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace quadrata
