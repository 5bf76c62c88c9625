#include "AboutForm.h"

#include "Application.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#ifndef QUADRATA_VERSION
#define QUADRATA_VERSION "unknown"
#endif

namespace quadrata {

QString TAboutForm::Version() {
    return QStringLiteral(QUADRATA_VERSION);
}

QString TAboutForm::Credits() {
    QString jpeg = QStringLiteral("libjpeg-turbo");
#ifdef LIBJPEG_TURBO_VERSION
#define QUADRATA_STR2(x) #x
#define QUADRATA_STR(x) QUADRATA_STR2(x)
    jpeg += QStringLiteral(" ") + QStringLiteral(QUADRATA_STR(LIBJPEG_TURBO_VERSION));
#endif
    return QStringLiteral("Built with:\n") + QStringLiteral("Qt %1 (LGPL-3.0)\n").arg(QString::fromLatin1(qVersion())) +
           jpeg + QStringLiteral(" (IJG License, BSD-3-Clause)\n") +
           QStringLiteral("libpng %1 (libpng License)\n").arg(QString::fromLatin1(PNG_LIBPNG_VER_STRING)) +
           QStringLiteral("zlib (zlib License)\n") + QStringLiteral("stb_image (MIT or public domain)");
}

TAboutForm::TAboutForm(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About ") + AppTitle());
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("Quadrata"), this);
    title->setObjectName(QStringLiteral("Label_Title"));
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    auto* version = new QLabel(QStringLiteral("Version ") + Version(), this);
    version->setObjectName(QStringLiteral("Label_Version"));
    version->setAlignment(Qt::AlignHCenter);
    layout->addWidget(version);

    auto* purpose = new QLabel(QStringLiteral("Straightens and cuts out photographs."), this);
    purpose->setAlignment(Qt::AlignHCenter);
    layout->addWidget(purpose);

    auto* credits = new QLabel(Credits(), this);
    credits->setObjectName(QStringLiteral("Label_Credits"));
    credits->setAlignment(Qt::AlignHCenter);
    credits->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(credits);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace quadrata
