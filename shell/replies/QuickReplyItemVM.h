#pragma once
// One quick reply of the quick-reply panel: what its entry shows and what a click on it sends.

#include "common/viewmodel/ObservableObject.h"

namespace Corvanti::ViewModel {

class QuickReplyItemVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(QString Label READ Label WRITE setLabel)
    Q_PROPERTY(QString Content READ Content WRITE setContent)
    CORVANTI_OBSERVABLE(QString, Name)
    CORVANTI_OBSERVABLE(QString, Label)
    CORVANTI_OBSERVABLE(QString, Content)
public:
    using ObservableObject::ObservableObject;
};

} // namespace Corvanti::ViewModel
