/*
 * Holds an announcement as four strings, each a Qt property with a getter and a setter, so code
 * can reach it by property name through the meta-object as well as by direct call.
 */
#pragma once
// One announcement as the home page lists it.

#include "common/viewmodel/ObservableObject.h"

namespace Corvanti::ViewModel {

class HomeListVM : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id WRITE setid)
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
    Q_PROPERTY(QString PromotionNotice READ PromotionNotice WRITE setPromotionNotice)
    Q_PROPERTY(QString CratedTime READ CratedTime WRITE setCratedTime)
    CORVANTI_OBSERVABLE(QString, id)
    CORVANTI_OBSERVABLE(QString, Title)
    CORVANTI_OBSERVABLE(QString, PromotionNotice)
    CORVANTI_OBSERVABLE(QString, CratedTime)
public:
    using ObservableObject::ObservableObject;
};

} // namespace Corvanti::ViewModel
