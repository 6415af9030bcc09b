#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/array.h"
#include "foundation/list.h"
#include "foundation/owned_string.h"
#include "foundation/shared_string.h"

namespace {

int liveItems = 0;

class Item : public Object {
  public:
    explicit Item(int value) : value(value) { ++liveItems; }
    ~Item() override { --liveItems; }
    KELP_OBJECT_TYPE(Item)
    bool isEqual(const Object& other) const override {
        return static_cast<const Item&>(other).value == value;
    }
    int value;
};

TEST(Array, GrowsByHalfFromTwo) {
    Array array(2, 0, 0);
    std::vector<int> capacities;
    for (int i = 0; i < 10; ++i) {
        array.add(*new Item(i));
        if (capacities.empty() || capacities.back() != array.capacity())
            capacities.push_back(array.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{2, 3, 4, 6, 9, 13}));
}

TEST(Array, CapacityZeroGrowsToOne) {
    Array array(0, 0, 0);
    array.add(*new Item(1));
    EXPECT_EQ(array.capacity(), 1);
    array.add(*new Item(2));
    EXPECT_EQ(array.capacity(), 2);
}

TEST(Containers, MemberSharedByTwoContainersSurvivesOne) {
    Item* item = new Item(7);
    auto list = std::make_unique<List>();
    {
        Array array;
        array.add(*item);
        list->add(*item);
        EXPECT_EQ(item->referenceCount(), 2);
    }
    EXPECT_EQ(item->referenceCount(), 1);
    EXPECT_EQ(static_cast<Item&>(list->findMember(Item(7))).value, 7);
    list.reset();
    EXPECT_EQ(liveItems, 0);
}

TEST(Containers, EmptyLookupsReturnNoObject) {
    Array array;
    List list;
    Item key(1);
    EXPECT_TRUE(isNull(array.findMember(key)));
    EXPECT_TRUE(isNull(list.findMember(key)));
    EXPECT_FALSE(list.hasMember(key));
    list.detach(key);
    array.detach(key);
    EXPECT_EQ(list.count(), 0);
}

TEST(ListIterator, StepsPastEndOntoSentinelThenWraps) {
    List list;
    for (int i = 1; i <= 3; ++i)
        list.add(*new Item(i));
    ListIterator it(list, true);
    EXPECT_EQ(static_cast<Item&>(it.current()).value, 3);
    EXPECT_TRUE(isNull(it.next()));
    EXPECT_FALSE(it.isValid());
    EXPECT_EQ(static_cast<Item&>(it.next()).value, 1);
    EXPECT_TRUE(isNull(it.previous()));
    EXPECT_EQ(static_cast<Item&>(it.previous()).value, 3);
}

TEST(ListIterator, RemoveCurrentAtLastLeavesSentinel) {
    List list;
    for (int i = 1; i <= 2; ++i)
        list.add(*new Item(i));
    ListIterator it(list, true);
    it.removeCurrent();
    EXPECT_FALSE(it.isValid());
    EXPECT_EQ(list.count(), 1);
    it.insertBefore(*new Item(9)); // on the sentinel: appended at the end
    ListIterator check(list, true);
    EXPECT_EQ(static_cast<Item&>(check.current()).value, 9);
}

TEST(ArrayIterator, NoBoundsOnStepping) {
    Array array;
    array.add(*new Item(1));
    ArrayIterator it(array);
    EXPECT_TRUE(isNull(it.previous()));
    EXPECT_FALSE(it.isValid());
    EXPECT_EQ(static_cast<Item&>(it.next()).value, 1);
}

TEST(Array, SortOneMemberDoesNotCompare) {
    static int calls = 0;
    Array array;
    array.add(*new Item(1));
    array.sort([](const Object*, const Object*) { return ++calls, 0; });
    EXPECT_EQ(calls, 0);
}

TEST(NoObjectDeathTest, ReleaseStopsWithAssertion) {
    EXPECT_DEATH(NOOBJECT.release(), "Assertion failed: &obj != &NOOBJECT, file collref, line 29");
}

TEST(SharedString, CopiesShareOneBlock) {
    SharedString original("subject");
    {
        std::vector<SharedString> copies(1000, original);
        EXPECT_EQ(original.useCount(), 1001);
        EXPECT_EQ(copies[999].text(), original.text());
    }
    EXPECT_EQ(original.useCount(), 1);
    SharedString separate("subject");
    EXPECT_NE(separate.text(), original.text());
    EXPECT_TRUE(separate == original);
    SharedString emptyA, emptyB;
    EXPECT_EQ(emptyA.text(), emptyB.text());
    EXPECT_GE(emptyA.useCount(), 3);
    original = original;
    EXPECT_STREQ(original.text(), "subject");
}

TEST(OwnedString, HashKeyIsFirstTwoBytes) {
    EXPECT_EQ(OwnedString("a").hashKey(), 97);
    EXPECT_EQ(OwnedString("ab").hashKey(), 97 + 256 * 98);
    EXPECT_EQ(OwnedString("").hashKey(), 0);
    OwnedString a("x"), b(a);
    EXPECT_NE(a.text(), b.text());
    EXPECT_TRUE(a == b);
}

} // namespace
