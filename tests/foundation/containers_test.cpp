/*
 * Exercises reference-counted containers and two string classes by counting what stays alive.
 * Members are created with new and handed to an Array or List, which holds a reference until the
 * member is detached or the container is destroyed; a shared counter of live items shows whether
 * the last release destroyed them. Look-ups compare by value and answer with a special no-object
 * instead of a null pointer, so results are tested with isNull before a cast. The string tests
 * compare text addresses and use counts to tell shared blocks from separate copies.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/array.h"
#include "foundation/list.h"
#include "foundation/owned_string.h"
#include "foundation/shared_string.h"

namespace {

// Number of Items now in existence, temporaries included. Tests compare it with exact numbers, so
// an Item left over by one test would disturb later ones in the same process.
int liveItems = 0;

// A member whose equality is its value, so a temporary Item(2) serves as the key to find or detach
// another Item that holds 2.
class Item : public Object {
  public:
    explicit Item(int value) : value(value) { ++liveItems; }
    ~Item() override { --liveItems; }
    KELP_OBJECT_TYPE(Item)
    bool isEqual(const Object& other) const override {
        // The cast is unchecked, so the other object has to be an Item; tests that mix Items with
        // nested containers do not search by equality.
        return static_cast<const Item&>(other).value == value;
    }
    int value;
};

// Growth adds half the capacity, rounded down: 2+1=3, 3+1=4, 4+2=6, 6+3=9, 9+4=13. The tenth
// member finds 9 places full and causes the last step.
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

// Half of 0 and half of 1 both round down to 0, so growing must add at least one place or add()
// would have no room for the member.
TEST(Array, CapacityZeroGrowsToOne) {
    Array array(0, 0, 0);
    array.add(*new Item(1));
    EXPECT_EQ(array.capacity(), 1);
    array.add(*new Item(2));
    EXPECT_EQ(array.capacity(), 2);
}

// Two containers hold the same Item, so its count is 2. Leaving the inner block destroys the array
// and drops its reference, and the item must live on for the list.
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
    // The key is a temporary that dies at the end of the statement, so it no longer counts in
    // liveItems when the list is reset below.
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
    // Detaching from an empty container has to leave it as it is; the key belongs to the test's
    // stack and must not be released.
    list.detach(key);
    array.detach(key);
    EXPECT_EQ(list.count(), 0);
}

// The list is a ring with a sentinel between last and first. From 3, next() reaches the sentinel
// and returns the no-object, a further next() reaches 1, and previous() goes the same way back to
// 3.
TEST(ListIterator, StepsPastEndOntoSentinelThenWraps) {
    List list;
    for (int i = 1; i <= 3; ++i)
        list.add(*new Item(i));
    // The second argument true starts the iterator at the last member instead of the first.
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
    // Removal moves the iterator to the node that followed; behind the last member that is the
    // sentinel, so the iterator becomes invalid while the list still holds one member.
    it.removeCurrent();
    EXPECT_FALSE(it.isValid());
    EXPECT_EQ(list.count(), 1);
    it.insertBefore(*new Item(9)); // on the sentinel: appended at the end
    ListIterator check(list, true);
    EXPECT_EQ(static_cast<Item&>(check.current()).value, 9);
}

// An array iterator is a position that may leave the valid range: previous() from the first member
// goes one before it, and next() comes back to that member.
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
    // The comparison function cannot capture, so the counter is a static local. The comma
    // expression counts the call and returns 0.
    array.sort([](const Object*, const Object*) { return ++calls, 0; });
    EXPECT_EQ(calls, 0);
}

// The death test runs the release in a child process, so the abort does not end the test program.
// The expected text is matched against the child's error output.
TEST(NoObjectDeathTest, ReleaseStopsWithAssertion) {
    EXPECT_DEATH(NOOBJECT.release(), "Assertion failed: &obj != &NOOBJECT, file collref, line 29");
}

TEST(SharedString, CopiesShareOneBlock) {
    SharedString original("subject");
    {
        // The vector makes 1000 copies of the string, which with the original are 1001 holders of
        // one block. No text is copied, so the addresses agree.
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
    // Empty strings share one block. Two holders are visible here, and the count of at least 3
    // shows that something else holds the block too, so it outlives these strings.
    EXPECT_GE(emptyA.useCount(), 3);
    // Assigning a string to itself must not release the block before taking it again: with one
    // holder the text would be gone.
    original = original;
    EXPECT_STREQ(original.text(), "subject");
}

// The key is the first byte plus 256 times the second, with 0 for bytes the text does not have:
// "ab" gives 97 + 256 * 98 = 25185.
TEST(OwnedString, HashKeyIsFirstTwoBytes) {
    EXPECT_EQ(OwnedString("a").hashKey(), 97);
    EXPECT_EQ(OwnedString("ab").hashKey(), 97 + 256 * 98);
    EXPECT_EQ(OwnedString("").hashKey(), 0);
    OwnedString a("x"), b(a);
    EXPECT_NE(a.text(), b.text());
    EXPECT_TRUE(a == b);
}

// Turns the no-object into -1 so that misses can be compared like values. It stays unambiguous as
// long as the tests store no negative numbers.
int valueOf(Object& member) {
    return isNull(member) ? -1 : static_cast<Item&>(member).value;
}

// With a step the new capacity is the next multiple of it: from 2 with step 3 first to 3, then 6,
// 9, 12. The start value need not be a multiple.
TEST(Array, GrowthStepRoundsUpToAMultiple) {
    struct Case {
        int capacity, step;
        std::vector<int> capacities;
    } cases[] = {
        {2, 3, {2, 3, 6, 9, 12}},
        {1, 4, {1, 4, 8, 12}},
        {2, -5, {2, 3, 4, 6, 9, 13}}, // a negative step is stored as 0
    };
    for (const Case& c : cases) {
        Array array(c.capacity, 0, c.step);
        // The list begins with the capacity before any member is added, so the first growth is
        // recorded as a change from it.
        std::vector<int> capacities{array.capacity()};
        for (int i = 0; i < 12; ++i) {
            array.add(*new Item(i));
            if (capacities.back() != array.capacity()) capacities.push_back(array.capacity());
        }
        EXPECT_EQ(capacities, c.capacities) << "capacity " << c.capacity << " step " << c.step;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(valueOf(array.at(i)), i); // members keep insertion order across growth
    }
    EXPECT_EQ(liveItems, 0);
}

// Of the two members equal to 2 the first goes, and those behind it move down one place. Detaching
// 9, which is not there, changes nothing.
TEST(Array, DetachRemovesFirstMatchAndShiftsDown) {
    Array array;
    for (int value : {1, 2, 3, 2, 4})
        array.add(*new Item(value));
    array.detach(Item(2));
    EXPECT_EQ(array.count(), 4);
    std::vector<int> values;
    for (int i = 0; i < array.count(); ++i)
        values.push_back(valueOf(array.at(i)));
    EXPECT_EQ(values, (std::vector<int>{1, 3, 2, 4}));
    EXPECT_EQ(liveItems, 4); // the detached member was released and destroyed
    array.detach(Item(9));
    EXPECT_EQ(array.count(), 4);
    // With four members the index 4 is just past the end; it and -1 give the no-object and do not
    // read outside the storage.
    EXPECT_TRUE(isNull(array.at(4)));
    EXPECT_TRUE(isNull(array.at(-1)));
}

// Detach drops the array's reference and no more. The list still holds the item, so reading its
// count through the raw pointer is valid.
TEST(Array, DetachKeepsMemberHeldElsewhere) {
    Item* shared = new Item(5);
    List list;
    list.add(*shared);
    {
        Array array;
        array.add(*shared);
        array.detach(Item(5));
        EXPECT_EQ(array.count(), 0);
        EXPECT_EQ(shared->referenceCount(), 1);
    }
    EXPECT_TRUE(list.hasMember(Item(5)));
}

TEST(ArrayIterator, PositionsAndLowerBound) {
    // The second argument is the lower bound: the first member has index 10, and the iterator
    // reports positions in these terms.
    Array array(4, 10, 0);
    for (int value : {1, 2, 3})
        array.add(*new Item(value));
    ArrayIterator it(array);
    EXPECT_EQ(it.index(), 10);
    EXPECT_EQ(valueOf(it.current()), 1);
    EXPECT_EQ(valueOf(it.last()), 3);
    EXPECT_TRUE(isNull(it.next()));
    EXPECT_FALSE(it.isValid());
    EXPECT_TRUE(isNull(it.next())); // no wrap-around on an Array
    EXPECT_EQ(valueOf(it.first()), 1);
    ArrayIterator atLast(array, true);
    EXPECT_EQ(valueOf(atLast.current()), 3);
    EXPECT_EQ(valueOf(atLast.previous()), 2);

    Array empty;
    // The caller owns the iterator that makeIterator returns. On an empty array it starts out
    // invalid, with the no-object as its current member.
    std::unique_ptr<Iterator> none(empty.makeIterator());
    EXPECT_FALSE(none->isValid());
    EXPECT_TRUE(isNull(none->current()));
}

TEST(List, DetachFirstMatchFromTheFront) {
    List list;
    for (int value : {1, 2, 3, 2})
        list.add(*new Item(value));
    list.detach(Item(2));
    std::vector<int> values;
    ListIterator it(list);
    // The loop ends on the sentinel, where isValid() turns false. One more next() would start
    // again at the first member.
    for (; it.isValid(); it.next())
        values.push_back(valueOf(it.current()));
    EXPECT_EQ(values, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(liveItems, 3);
}

TEST(ListIterator, WrapsAroundFromTheFirstBackwards) {
    List list;
    for (int value : {1, 2})
        list.add(*new Item(value));
    ListIterator it(list);
    EXPECT_TRUE(isNull(it.previous()));
    EXPECT_FALSE(it.isValid());
    EXPECT_EQ(valueOf(it.previous()), 2);
    EXPECT_EQ(valueOf(it.first()), 1);
    EXPECT_EQ(valueOf(it.last()), 2);

    List empty;
    ListIterator none(empty);
    EXPECT_FALSE(none.isValid());
    EXPECT_TRUE(isNull(none.next())); // an empty ring only has its sentinel
    EXPECT_TRUE(isNull(none.first()));
}

TEST(ListIterator, InsertBeforeAndRemoveInTheMiddle) {
    List list;
    for (int value : {1, 3})
        list.add(*new Item(value));
    ListIterator it(list);
    it.next(); // on 3
    it.insertBefore(*new Item(2));
    EXPECT_EQ(valueOf(it.current()), 3); // stays on its node
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(valueOf(it.previous()), 2);
    // Removing 2 releases the list's reference, the last one, so the item is destroyed and
    // liveItems falls to 2 together with the count.
    it.removeCurrent();
    EXPECT_EQ(valueOf(it.current()), 3); // moved to the node that followed
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(liveItems, 2);
    it.next();
    it.removeCurrent(); // on the sentinel: nothing
    EXPECT_EQ(list.count(), 2);
}

// Nested containers: [1, (2, [3, 4]), 5] with a List outside, an Array and a List inside.
struct Nest {
    List outer;
    // Each container made with new is added to its parent, which then holds the reference to it.
    // Nothing here needs a delete: destroying outer releases middle, and that releases inner.
    Nest() {
        Array* middle = new Array;
        List* inner = new List;
        inner->add(*new Item(3));
        inner->add(*new Item(4));
        middle->add(*new Item(2));
        middle->add(*inner);
        outer.add(*new Item(1));
        outer.add(*middle);
        outer.add(*new Item(5));
    }
};

// The type test must come before the cast, because a member can be a container, whose memory has
// no value field to read.
bool atLeast(Object& member, void* argument) {
    return member.isType(Item::classId()) &&
           static_cast<Item&>(member).value >= *static_cast<int*>(argument);
}

TEST(Containers, FirstThatSearchesNestedMembersDepthFirst) {
    // For 3 the search has to go down two levels, into the list inside the array. It returns 3 and
    // not the later 4 or 5, which satisfy the test as well.
    Nest nest;
    int three = 3, five = 5, nine = 9;
    EXPECT_EQ(valueOf(nest.outer.firstThat(atLeast, &three)), 3);
    EXPECT_EQ(valueOf(nest.outer.firstThat(atLeast, &five)), 5);
    EXPECT_TRUE(isNull(nest.outer.firstThat(atLeast, &nine)));
    Item lone(7);
    // On an object that is no container, firstThat tests the object itself and returns it, or the
    // no-object when the test fails.
    EXPECT_EQ(&lone.firstThat(atLeast, &three), &lone);
    EXPECT_TRUE(isNull(lone.firstThat(atLeast, &nine)));
}

TEST(Containers, ForEachVisitsLeavesInOrder) {
    std::vector<int> visited;
    {
        Nest nest;
        // The callback cannot capture, so the vector travels through the argument pointer.
        // Containers are not reported themselves: one would add a value besides the five expected.
        nest.outer.forEach(
            [](Object& member, void* argument) {
                static_cast<std::vector<int>*>(argument)->push_back(valueOf(member));
            },
            &visited);
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(liveItems, 0); // destroying the outer list released the nested ones too
}

TEST(Array, SortOrdersMembers) {
    Array array;
    for (int value : {5, 3, 9, 1, 7, 3})
        array.add(*new Item(value));
    // The difference serves as the order, which is fine for small values like these; numbers far
    // apart could overflow an int. The two 3s both survive the sort.
    array.sort([](const Object* a, const Object* b) {
        return static_cast<const Item*>(a)->value - static_cast<const Item*>(b)->value;
    });
    std::vector<int> values;
    for (int i = 0; i < array.count(); ++i)
        values.push_back(valueOf(array.at(i)));
    EXPECT_EQ(values, (std::vector<int>{1, 3, 3, 5, 7, 9}));
}

TEST(SharedString, AssignmentMovesBetweenBlocks) {
    SharedString a("one");
    SharedString b("two");
    SharedString c(b);
    // The counts follow the holders of "two": b and c make 2, assigning it to a makes 3, and
    // giving a the empty string takes it back to 2.
    EXPECT_EQ(b.useCount(), 2);
    a = b; // "one" loses its last holder
    EXPECT_EQ(b.useCount(), 3);
    EXPECT_STREQ(a.text(), "two");
    SharedString empty;
    // Other holders of the shared empty block are not known here, so the test compares with the
    // count before the assignment and not with a fixed number.
    int emptyUses = empty.useCount();
    a = empty;
    EXPECT_EQ(empty.useCount(), emptyUses + 1);
    EXPECT_EQ(b.useCount(), 2);
    EXPECT_STREQ(a.text(), "");
}

TEST(OwnedString, AssignmentCopies) {
    OwnedString a("alpha");
    OwnedString b;
    EXPECT_STREQ(b.text(), "");
    b = a;
    EXPECT_NE(a.text(), b.text());
    EXPECT_STREQ(b.text(), "alpha");
    b = b;
    EXPECT_STREQ(b.text(), "alpha");
    // The source lies inside the buffer that the assignment replaces. The new text has to be
    // copied before the old one is freed: from "alpha" at offset 2 comes "pha".
    b = b.text() + 2; // from inside its own text
    EXPECT_STREQ(b.text(), "pha");
    // Bytes count as unsigned: 255 + 256 * 255 = 65535. With a signed char both bytes would be -1
    // and the key negative.
    EXPECT_EQ(OwnedString("\xFF\xFF").hashKey(), 0xFFFF);
    EXPECT_FALSE(OwnedString("a") == OwnedString("A"));
}

} // namespace
