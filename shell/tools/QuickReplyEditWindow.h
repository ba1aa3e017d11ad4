#pragma once
// The editor of one quick reply (a new one or a row of the user centre): its title and label, its
// type and visibility, and its text, each group in a card of its own colour.

#include <QDialog>

class QLineEdit;

namespace Corvanti::Tools {

class QuickReplyEditWindowVM;

class QuickReplyEditWindow : public QDialog {
    Q_OBJECT
public:
    // The view model is the window's data context: its fields edit the view model's properties.
    explicit QuickReplyEditWindow(QuickReplyEditWindowVM *vm, QWidget *parent = nullptr);

    // A rounded, bordered card in the tint with a small accent bar before its bold title.
    static QWidget *SectionCard(const QString &title, const QString &accent, const QString &tint, QWidget *content);
    // The label above a one-line box bound to the view model's property, `width` wide.
    QWidget *FieldBlock(const QString &label, const char *property, int width, int leftMargin);
    QLineEdit *SingleLineTextBox(const char *property);

private:
    QuickReplyEditWindowVM *m_vm;
};

} // namespace Corvanti::Tools
