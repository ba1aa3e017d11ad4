/*
 * Supplies the tests with a small view model whose string, bool and int properties Qt can find by
 * name.
 */
#pragma once
#include "common/viewmodel/ObservableObject.h"

class SampleViewModel : public Corvanti::ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
    Q_PROPERTY(bool IsBusy READ IsBusy WRITE setIsBusy)
    Q_PROPERTY(int Count READ Count WRITE setCount)
    CORVANTI_OBSERVABLE(QString, Title)
    CORVANTI_OBSERVABLE(bool, IsBusy)
    CORVANTI_OBSERVABLE(int, Count)
public:
    using ObservableObject::ObservableObject;
};
