#pragma once
// The send-confirmation window an account page opens when the user must confirm a text before it
// goes: the text and the target language, with the translation routes to compare ticked.

#include "common/viewmodel/ObservableObject.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace Corvanti::ViewModel {

class SendAfterConfirmTransVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(QString langTarget READ langTarget WRITE setlangTarget)
    Q_PROPERTY(bool YouDao READ YouDao WRITE setYouDao)
    Q_PROPERTY(bool DeepL READ DeepL WRITE setDeepL)
    Q_PROPERTY(bool Google READ Google WRITE setGoogle)
    Q_PROPERTY(bool Gpt5Mini READ Gpt5Mini WRITE setGpt5Mini)
    Q_PROPERTY(bool Gemini READ Gemini WRITE setGemini)
    CORVANTI_OBSERVABLE(QString, Text)
    CORVANTI_OBSERVABLE(QString, langTarget)
    CORVANTI_OBSERVABLE(bool, YouDao)
    CORVANTI_OBSERVABLE(bool, DeepL)
    CORVANTI_OBSERVABLE(bool, Google)
    CORVANTI_OBSERVABLE(bool, Gpt5Mini)
    CORVANTI_OBSERVABLE(bool, Gemini)
public:
    using ObservableObject::ObservableObject;
};

} // namespace Corvanti::ViewModel

namespace Corvanti::View {

class SendAfterConfirmTrans : public QWidget {
    Q_OBJECT
public:
    // The window shares the view model and closes itself (deleted) when the user closes it.
    explicit SendAfterConfirmTrans(std::shared_ptr<ViewModel::SendAfterConfirmTransVM> vm, QWidget *parent = nullptr);

    ViewModel::SendAfterConfirmTransVM *DataContext() const { return m_vm.get(); }

private:
    void refresh();

    std::shared_ptr<ViewModel::SendAfterConfirmTransVM> m_vm;
    QLabel *m_text = nullptr;
    QLabel *m_target = nullptr;
};

} // namespace Corvanti::View
