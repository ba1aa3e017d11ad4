/*
 * Checks property notification and the widget bindings built on it, with real Qt widgets whose
 * state is read back after a change. A recorder attached to the view model turns notices into
 * strings such as "changed:Title", so their order and number can be compared exactly. The binding
 * cases then change one side at a time and look at what reaches the other.
 */
#include "tests/common/viewmodel/ObservableTest.h"

#include "common/viewmodel/Binding.h"
#include "tests/support/NoticeRecorder.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace Corvanti;

TEST(Observable, NotifiesChangingThenChangedAndNothingForEqualValues)
{
    SampleViewModel vm;
    Testing::NoticeRecorder rec(&vm);
    vm.setTitle("a");
    // Setting the same value again must add nothing, which is why three setter calls leave four
    // entries and not six.
    vm.setTitle("a");
    vm.setIsBusy(true);
    EXPECT_EQ(rec.notices(), (QStringList{"changing:Title", "changed:Title", "changing:IsBusy", "changed:IsBusy"}));
}

TEST(Observable, PropertiesAreReadableAndWritableByName)
{
    SampleViewModel vm;
    EXPECT_TRUE(vm.SetValue("Count", 5));
    EXPECT_EQ(vm.Count(), 5);
    EXPECT_EQ(vm.GetValue("Count").toInt(), 5);
    // An unknown name is refused and leaves nothing behind, so the read that follows still yields
    // an invalid value.
    EXPECT_FALSE(vm.SetValue("Missing", 1));
    EXPECT_FALSE(vm.GetValue("Missing").isValid());
}

TEST(Binding, TwoWayLineEditWithoutNotificationLoop)
{
    SampleViewModel vm;
    QLineEdit edit;
    Testing::NoticeRecorder rec(&vm);
    Binding::bind(&edit, "text", &vm, "Title", BindingMode::TwoWay);

    vm.setTitle("hello");
    EXPECT_EQ(edit.text(), "hello");
    EXPECT_EQ(rec.count("Title"), 1);

    rec.clear();
    edit.clear();
    QTest::keyClicks(&edit, "abc");
    EXPECT_EQ(vm.Title(), "abc");
    // one notice per keystroke (and one for the clear), never an echo back
    EXPECT_EQ(rec.count("Title"), 4);
    EXPECT_EQ(edit.text(), "abc");
}

TEST(Binding, OneWayWithConverterAndUnknownNamesRejected)
{
    SampleViewModel vm;
    QCheckBox box;
    Binding::bind(&box, "enabled", &vm, "IsBusy", BindingMode::OneWay, std::make_shared<NegateConverter>());
    EXPECT_TRUE(box.isEnabled());
    vm.setIsBusy(true);
    EXPECT_FALSE(box.isEnabled());
    // one-way: the widget changing does not reach the view model
    QSpinBox spin;
    // The mode is left out here, so this also pins what a binding does by default.
    Binding::bind(&spin, "value", &vm, "Count");
    spin.setValue(7);
    EXPECT_EQ(vm.Count(), 0);

    EXPECT_THROW(Binding::bind(&box, "enabled", &vm, "Nope"), std::invalid_argument);
    EXPECT_THROW(Binding::bind(&box, "nope", &vm, "IsBusy"), std::invalid_argument);
}

TEST(Binding, CommandFollowsCanExecute)
{
    bool allowed = false;
    int runs = 0;
    RelayCommand command([&](const QVariant &) { ++runs; }, [&](const QVariant &) { return allowed; });
    QPushButton button;
    Binding::bindCommand(&button, &command);
    EXPECT_FALSE(button.isEnabled());
    // Execute asks the predicate itself and does not rely on the disabled button to hold the call
    // back.
    command.Execute();
    EXPECT_EQ(runs, 0);
    allowed = true;
    // Changing the captured flag tells nobody; the button asks again only once this is raised.
    command.RaiseCanExecuteChanged();
    EXPECT_TRUE(button.isEnabled());
    button.click();
    EXPECT_EQ(runs, 1);
}
