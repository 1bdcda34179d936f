#pragma once

#include <QProxyStyle>

namespace tamsor {

// The program's widget style: Fusion, with the icons of the catalogue where Fusion would draw
// its own (the buttons of dialogs and message boxes and the icons of message boxes), so that they
// come from the same Breeze drawings as every other icon and follow the light or dark theme.
class CatalogueIconStyle : public QProxyStyle
{
    Q_OBJECT

public:
    CatalogueIconStyle();
    ~CatalogueIconStyle() override;

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace tamsor
