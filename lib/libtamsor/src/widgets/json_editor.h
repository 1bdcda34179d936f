#pragma once

#include <QTextEdit>

// A text field for raw JSON in a fixed-width font, with keys, string values
// and numbers coloured line by line. The colours are chosen for the colour
// scheme in effect when the editor is created.
class JsonEditor : public QTextEdit
{
    Q_OBJECT

public:
    explicit JsonEditor(QWidget* parent = nullptr);
    ~JsonEditor() override;
};
