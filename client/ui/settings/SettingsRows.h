#pragma once
// The element factories every settings page is assembled from: the page container, headings,
// hints, dividers, check boxes, text boxes, labelled field rows, title rows with a control on the
// right, value and action rows, pill buttons, bound text lines and the own avatar. Colours are
// taken from the theme when built and follow the view model's theme properties; what the user
// edits is bound both ways.

#include "client/ui/overlays/Elements.h"

#include "common/viewmodel/ObservableObject.h"

#include <QCheckBox>

#include <functional>
#include <initializer_list>
#include <optional>

namespace Quelvan::Controls::Settings {

using Overlays::BorderBox;
using Overlays::ContentButton;
using Overlays::TextBlock;
using Overlays::TextBox;
using Rendering::ZoomMetrics;

class SettingsRows {
public:
    using Action = std::function<void()>;

    SettingsRows(Corvanti::ObservableObject *context, ZoomMetrics &zoom);

    QWidget *SettingsSectionPage(const QString &visibleProperty, std::initializer_list<QWidget *> children) const;
    TextBlock *SettingsHeader(const QString &text, float marginTop = 0) const;
    TextBlock *SettingsHint(const QString &text, float marginTop = 4, float marginLeft = 0) const;
    BorderBox *SettingsDivider() const;
    TextBlock *SettingsText(const QString &textProperty, float fontSize, bool bold = false, bool muted = false,
                            float marginTop = 0, const QString &visibilityProperty = {}) const;
    QWidget *SettingsCheck(const QString &label, const QString &checkedProperty, const QString &description = {}) const;
    // One choice of several that form one setting: a round mark instead of a box, otherwise a
    // SettingsCheck (the view model keeps exactly one of them checked).
    QWidget *SettingsChoice(const QString &label, const QString &checkedProperty) const;
    TextBox *SettingsTextBox(const QString &textProperty, float height, float marginTop = 0, float fontSize = 14,
                             std::optional<float> width = std::nullopt) const;
    QWidget *SettingsFieldRow(const QString &glyph, const QString &label, QWidget *editor, float marginTop = 12) const;
    QWidget *SettingsRow(const QString &title, const QString &description, QWidget *trailing,
                         float marginTop = 0) const;
    QWidget *SettingsValueRow(const QString &title, const QString &valueProperty, float marginTop = 0) const;
    QWidget *SettingsActionRow(const QString &title, const QString &description, const QString &action, Action onClick,
                               float marginTop = 0) const;
    ContentButton *SettingsPill(const QString &text, Action onClick, bool primary = false, float marginLeft = 0,
                                std::optional<float> width = std::nullopt, const QString &visibilityProperty = {},
                                const QString &contentProperty = {}) const;
    BorderBox *SettingsAvatar(float size, float fontSize, bool centered = false) const;

private:
    // The row of a check box or a round choice: label, colours, the two-way binding and the hint.
    QWidget *checkRow(QAbstractButton *box, const QString &checkedProperty, const QString &description) const;

    Corvanti::ObservableObject *m_context;
    ZoomMetrics &m_zoom;
};

} // namespace Quelvan::Controls::Settings
