// The name index of a node's children: it gives what getChildByName gives, whatever
// happened to the children since it was built.
#include "level/ChildIndex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using engine::Node;
using engine::Ref;

namespace {

struct Room {
    Ref<Node> root = Node::create();
    std::vector<Ref<Node>> kids;
    ChildIndex index;

    explicit Room(std::initializer_list<const char*> names) {
        for (const char* n : names) add(n);
        index.reset(root.get());
    }
    Node* add(const char* name) {
        Ref<Node> n = Node::create();
        n->setName(name);
        root->addChild(n);
        kids.push_back(n);
        return n.get();
    }
};

TEST(ChildIndex, FindsWhatGetChildByNameFindsAfterEveryChange) {
    struct Case {
        const char* what;
        std::function<void(Room&)> change;
        std::vector<const char*> names;  // each looked up after the change
    } cases[] = {
        {"nothing", [](Room&) {}, {"a", "b", "c", "zz", ""}},
        {"a child removed", [](Room& r) { r.root->removeChild(r.kids[1], true); }, {"a", "b", "c"}},
        {"a child added", [](Room& r) { r.add("d"); }, {"d", "a"}},
        {"a second child of a name added", [](Room& r) { r.add("a"); }, {"a"}},
        {"a child renamed", [](Room& r) { r.kids[0]->setName("z"); }, {"a", "z", "b"}},
        {"two children swap names",
         [](Room& r) {
             r.kids[0]->setName("b");
             r.kids[1]->setName("a");
         },
         {"a", "b"}},
        {"the first of two of a name renamed",
         [](Room& r) {
             r.kids[1]->setName("a");
             r.index.invalidate();
             r.index.find("a");
             r.kids[0]->setName("x");
         },
         {"a", "x"}},
        {"a child moved to another parent",
         [](Room& r) {
             Ref<Node> other = Node::create();
             Ref<Node> c = r.kids[2];
             r.root->removeChild(c, false);
             other->addChild(c);
         },
         {"c"}},
        {"every child removed", [](Room& r) { r.root->removeAllChildren(); }, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Room room{"a", "b", "c"};
        for (const char* n : {"a", "b", "c"})
            ASSERT_EQ(room.index.find(n), room.root->getChildByName(n));
        c.change(room);
        for (const char* n : c.names) {
            SCOPED_TRACE(n);
            EXPECT_EQ(room.index.find(n), room.root->getChildByName(n));
        }
    }
}

TEST(ChildIndex, ARenameItIsToldOfGivesTheFirstChildOfTheNewName) {
    // "b" comes first and takes the name "a": the entry of "a" is still a child called "a",
    // so only being told of the rename brings the first one back.
    Room room{"b", "a"};
    ASSERT_EQ(room.index.find("a"), room.kids[1].get());
    room.kids[0]->setName("a");
    room.index.noteName(room.kids[0].get());
    EXPECT_EQ(room.index.find("a"), room.kids[0].get());

    // A node of another parent, or one the index has under its name, changes nothing.
    Ref<Node> stray = Node::create();
    stray->setName("a");
    room.index.noteName(stray.get());
    room.index.noteName(room.kids[0].get());
    room.index.noteName(nullptr);
    EXPECT_EQ(room.index.find("a"), room.kids[0].get());
}

TEST(ChildIndex, HoldsItsNodesUntilReset) {
    Room room{"a"};
    Ref<Node> a = room.kids[0];
    ASSERT_EQ(room.index.find("a"), a.get());
    room.root->removeChild(a, true);
    room.kids.clear();
    // The test and the index's entry hold it; it is no child any more, so it is not found.
    EXPECT_EQ(a->refCount(), 2);
    EXPECT_EQ(room.index.find("a"), nullptr);

    Room other{"a"};
    room.index.reset(other.root.get());
    EXPECT_EQ(a->refCount(), 1);
    EXPECT_EQ(room.index.find("a"), other.kids[0].get());
    room.index.reset(nullptr);
    EXPECT_EQ(room.index.find("a"), nullptr);
}

}  // namespace
