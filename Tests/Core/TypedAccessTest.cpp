/*
 * Exercises reading and writing attributes as int, double, bool, text or pointer, finding objects
 * as a wanted class, and creating children of a wanted class. The fixture registers its object
 * types once, then builds a new tree for each test, with the object at a.b as the usual subject
 * and its siblings as lookup targets and templates. Setters store the value and run the
 * attribute's handler at once or leave it queued until the deferred handlers run. Failures come
 * back as CError chains, which the tests turn into lines and compare from the innermost cause out
 * to the CObject call that was made.
 */
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectTypeRegistry.h"

#include "ObjectTestTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace typedaccesstest {

using namespace kel;
using namespace objtest;

namespace {

// Counts runs on whichever Sized object, so a child made from a template adds to it too. SetUp
// zeroes it before the tree is built, so the exact counts in the tests also rely on the build
// itself running no size handler.
int g_sizeHandlerRuns = 0;

class Sized : public CObject {
public:
    virtual CError* attrSize(CAttrValue&) {
        ++g_sizeHandlerRuns;
        return nullptr;
    }
    // Starts a new chain, with null as its cause, at location 3. The registered handler then adds
    // location 2, which is why the expected traces show "Bad.", then 3, then 2.
    virtual CError* attrFail(CAttrValue&) {
        return chainError(nullptr, KEL_LOC("Tests/Sized", 3), CString::emptyString,
                          CString("@kelstr_Sized_attrFail Bad."));
    }
    // Adds two handlers to whatever the base registration put into the record. The type table
    // passes this same function for the derived class, so objects of that class answer to "size"
    // and "fail" as well.
    static void registerTypeEvents(CObjectTypeRecord& record) {
        CObject::registerTypeEvents(record);
        // The static_cast is unchecked: it holds because this function is registered only for
        // Sized and a class derived from it.
        record.setAttrHandler("size", [](CObject* o, CAttrValue& v) {
            return handlerResult(static_cast<Sized*>(o)->attrSize(v), KEL_LOC("Tests/Sized", 1));
        });
        record.setAttrHandler("fail", [](CObject* o, CAttrValue& v) {
            return handlerResult(static_cast<Sized*>(o)->attrFail(v), KEL_LOC("Tests/Sized", 2));
        });
    }
};

// Adds nothing to its base; being a distinct derived type is enough to show that a lookup for a
// Sized accepts it.
class SizedMore : public Sized {};

// An interface that objects may implement beside CObject.
class IMeterListener {
public:
    virtual ~IMeterListener() = default;
    virtual int level() const = 0;
};

// With two polymorphic bases, the IMeterListener part generally lies at another address than the
// CObject part. A lookup must therefore convert the pointer rather than reuse the address, and a
// correct 7 from level() shows that it did.
class MeterObject : public CObject, public IMeterListener {
public:
    int level() const override { return 7; }
};

// Notes whether its creation list is visible in each step.
class Peeker : public CObject {
public:
    CError* init() override {
        // Read before the base init runs, so the flag tells what was already in place on entry.
        sawListInInit = creationAttributes() != nullptr;
        return CObject::init();
    }
    CError* createChilds() override {
        // The base step comes first; if it fails, the flag keeps its starting value and the error
        // gains this class's location.
        if (CError* error = CObject::createChilds()) return chainError(error, KEL_LOC("Tests/Peeker", 1));
        sawListInCreateChilds = creationAttributes() != nullptr;
        return nullptr;
    }
    const CAttrMap* listNow() const { return creationAttributes(); }
    // Both flags start at the opposite of what the test expects, so a step that never ran fails
    // the test instead of passing by default.
    bool sawListInInit = false;
    bool sawListInCreateChilds = true;
};

// Fails only after the base step has succeeded, so the error comes late in creation, when the
// child is already attached to its parent.
class FailsCreateChilds : public CObject {
public:
    CError* createChilds() override {
        if (CError* error = CObject::createChilds()) return error;
        return chainError(nullptr, KEL_LOC("Tests/FailsCreateChilds", 9), getFullName(),
                          CString("@kelstr_FailsCreateChilds_createChilds Cannot."));
    }
};

// The entry with an empty name and null functions closes the table, which is passed on without a
// count. Classes with no handlers of their own use the registration of CObject.
const CObjectCreatorEntry kTypedTypes[] = {
    {"test-typed:fails-create", createObjectOf<FailsCreateChilds>, CObject::registerTypeEvents},
    {"test-typed:meter", createObjectOf<MeterObject>, CObject::registerTypeEvents},
    {"test-typed:peeker", createObjectOf<Peeker>, CObject::registerTypeEvents},
    {"test-typed:sized", createObjectOf<Sized>, Sized::registerTypeEvents},
    {"test-typed:sized-more", createObjectOf<SizedMore>, Sized::registerTypeEvents},
    {"", nullptr, nullptr},
};

// The shared root scope is a member, so it is set up before SetUp and outlives TearDown; the tree
// is destroyed while it is still there.
class TypedAccess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerCommonTypes();
        // gtest calls this again when tests are repeated within one process, and the flag then
        // keeps the table from being registered twice. It is set after the assertion, which leaves
        // the function on failure, so a failed registration is not taken for a finished one.
        static bool registered = false;
        if (!registered) {
            ASSERT_EQ(CObjectTypeRegistry::registerCreatorTable(kTypedTypes), nullptr);
            registered = true;
        }
    }
    void SetUp() override {
        g_sizeHandlerRuns = 0;
        root = makeRoot();
        // Under "a" stand b, more, meter and four templates; the second top-level object is named
        // "42" so that an integer attribute can name it.
        ASSERT_EQ(buildChildren(
                      root, {obj("test:object", "a", {},
                                 {obj("test-typed:sized", "b"), obj("test-typed:sized-more", "more"),
                                  obj("test-typed:meter", "meter"),
                                  tmpl("ui:sized", obj("test-typed:sized", "", {{"size", "3"}, {"w", "1"}})),
                                  tmpl("ui:peeker", obj("test-typed:peeker", "")),
                                  tmpl("ui:failing", obj("test-typed:fails-create", "")),
                                  tmpl("ui:plain", obj("test:object", "", {{"w", "2"}}))}),
                             obj("test:object", "42")}),
                  nullptr);
        // The cast does not check the class; it relies on the tree above making a.b from the Sized
        // type. A failed lookup stays null through the cast and is caught by the next line.
        b = static_cast<Sized*>(root->findObject(CString("a.b")));
        ASSERT_NE(b, nullptr);
    }
    void TearDown() override { root->destroy(); }

    SharedRootScope shared;
    CObject* root = nullptr;
    Sized* b = nullptr;
};

} // namespace

// ---- Getters ------------------------------------------------------------------------------------

TEST_F(TypedAccess, GettersConvertAndDefault) {
    ASSERT_EQ(b->setAttr(CString("i"), CString("12"), true), nullptr);
    ASSERT_EQ(b->setAttr(CString("t"), CString("0.75"), true), nullptr);
    ASSERT_EQ(b->setAttr(CString("f"), CString("true"), true), nullptr);
    ASSERT_EQ(b->setAttrDouble(CString("d"), -2.5, true), nullptr);
    EXPECT_EQ(b->getAttrInt("i"), 12);
    EXPECT_EQ(b->getAttrDouble("i"), 12.0);
    EXPECT_TRUE(b->getAttrBool("i"));
    EXPECT_EQ(str(b->getAttrString("i")), "12");
    EXPECT_EQ(b->getAttrDouble("t"), 0.75);
    EXPECT_TRUE(b->getAttrBool("t"));
    EXPECT_EQ(b->getAttrInt("t"), 0); // not a whole number
    // A stored double is rounded, with halves going away from zero: -2.5 gives -3, where cutting
    // off the fraction would give -2. A fraction held as text, such as 0.75 above, gives 0
    // instead.
    EXPECT_EQ(b->getAttrInt("d"), -3);
    // The text form of a double has four decimals, so -2.5 becomes "-2.5000".
    EXPECT_EQ(str(b->getAttrString("d")), "-2.5000");
    EXPECT_EQ(b->getAttrInt("f"), 1);
    EXPECT_EQ(b->getAttrDouble("f"), 1.0);
    EXPECT_FALSE(b->getAttrBool("missing"));
    EXPECT_EQ(b->getAttrInt("missing"), 0);
    EXPECT_EQ(b->getAttrDouble("missing"), 0.0);
    // Compares addresses, not contents: a missing attribute must yield the one shared empty
    // string, so the returned reference does not point to a temporary.
    EXPECT_EQ(&b->getAttrString("missing"), &CString::emptyString);
    EXPECT_EQ(b->attributes().findCStr("missing"), nullptr); // reads never insert
}

TEST_F(TypedAccess, GettersAllocateNothing) {
    ASSERT_EQ(b->setAttr(CString("i"), CString("12"), true), nullptr);
    ASSERT_EQ(b->setAttr(CString("t"), CString("0.75"), true), nullptr);
    ASSERT_EQ(b->setAttrDouble(CString("d"), 2.25, true), nullptr);
    // With a name this long, a lookup that first turned the narrow name into a CString would have
    // to allocate, and the count below would show it.
    ASSERT_EQ(b->setAttr(CString("a-rather-long-attribute-name-beyond-inline-room"), CString("5"), true),
              nullptr);
    // Taken after the setters, which may allocate, but before the first read. Even the first
    // conversion of a value, such as 2.25 to its text, must therefore do without pool memory.
    const uint64_t before = CMemoryPool::threadAllocCount();
    int64_t sum = 0;
    for (int k = 0; k < 1000; ++k) {
        sum += b->getAttrInt("i") + b->getAttrInt("d") + b->getAttrInt("missing");
        // Multiplying 0.75 by 4 gives exactly 3, so the cast to an integer loses nothing.
        sum += int64_t(b->getAttrDouble("t") * 4) + int64_t(b->getAttrDouble("i"));
        sum += b->getAttrBool("t") + b->getAttrBool("d");
        sum += b->getAttrString("d").length() + b->getAttrString("i").length() +
               b->getAttrString("nope").length();
        sum += b->getAttrInt("a-rather-long-attribute-name-beyond-inline-room");
        sum += b->getFullName().length();
    }
    EXPECT_EQ(CMemoryPool::threadAllocCount(), before);
    // The addends follow the order of the reads in the loop. The 6 is the length of "2.2500", the
    // 2 after it the length of "12", and the last 3 the length of "a.b". One pass adds 47, so the
    // total is 47000.
    EXPECT_EQ(sum, 1000 * (12 + 2 + 0 + 3 + 12 + 1 + 1 + 6 + 2 + 0 + 5 + 3));
}

TEST_F(TypedAccess, WideAttributeNamesAreFoundByNarrowNames) {
    ASSERT_EQ(b->setAttrInt(CString(U"wide-name"), 5, true), nullptr);
    EXPECT_EQ(b->getAttrInt("wide-name"), 5);
    ASSERT_EQ(b->setAttrInt(CString(U"\u0100x"), 6, true), nullptr);
    // The bytes c4 80 are U+0100 in UTF-8, but the lookup does not decode them. It sees three
    // characters where the stored name has two, finds no match and gives the default.
    EXPECT_EQ(b->getAttrInt("\xc4\x80x"), 0); // a different text
}

TEST_F(TypedAccess, RecordInsertedAndNeverSetReadsDefaults) {
    // Creates the record without giving it a value. The reference stays usable through the reads
    // below because they insert nothing into the map.
    CAttrValue& v = b->attributes().findOrInsert(CString("blank"))->value;
    EXPECT_FALSE(b->getAttrBool("blank"));
    EXPECT_EQ(b->getAttrInt("blank"), 0);
    EXPECT_EQ(b->getAttrDouble("blank"), 0.0);
    EXPECT_TRUE(b->getAttrString("blank").isEmpty());
    // After the four reads, the bool, int, double and text forms all count as valid, while the
    // pointer bit stays clear.
    EXPECT_EQ(v.flags() & CAttrValue::kFormBits, CAttrValue::kBoolValid | CAttrValue::kIntValid |
                                                     CAttrValue::kDoubleValid | CAttrValue::kTextValid);
}

TEST_F(TypedAccess, PointerAttributeReadsAsDefaultsEveryTime) {
    int target = 0;
    ASSERT_EQ(b->setAttrPointer(CString("p"), &target, true), nullptr);
    EXPECT_EQ(b->getAttrInt("p"), 0);
    // Read twice on purpose: had the first read stored its default 0 as the value, the pointer
    // would be lost and only a later read or the flag check would show it.
    EXPECT_EQ(b->getAttrInt("p"), 0);
    EXPECT_FALSE(b->getAttrBool("p"));
    EXPECT_TRUE(b->getAttrString("p").isEmpty());
    CAttrValue& v = b->attributes().findCStr("p")->value;
    // Unlike the blank record in the test before, a pointer attribute keeps no converted forms, so
    // the pointer bit is still the only one set.
    EXPECT_EQ(v.flags() & CAttrValue::kFormBits, CAttrValue::kPointerValid);
    EXPECT_EQ(v.pointer(), &target);
}

// ---- Setters ------------------------------------------------------------------------------------

TEST_F(TypedAccess, SetterReplacesTheOldForm) {
    ASSERT_EQ(b->setAttr(CString("x"), CString("hello"), true), nullptr);
    ASSERT_EQ(b->setAttrInt(CString("x"), 9, true), nullptr);
    EXPECT_EQ(str(b->getAttrString("x")), "9");
    // The read just above may have left "9" as a kept text form. Setting a double must drop it, or
    // the next read would return the old text instead of "0.1250".
    ASSERT_EQ(b->setAttrDouble(CString("x"), 0.125, true), nullptr);
    EXPECT_EQ(str(b->getAttrString("x")), "0.1250");
}

TEST_F(TypedAccess, SetterIgnoresReadOnlyObjectsAndEmptyNames) {
    // An empty name is no error: the call reports success and stores nothing.
    ASSERT_EQ(b->setAttrDouble(CString::emptyString, 1.0, true), nullptr);
    EXPECT_EQ(b->attributes().findCStr(""), nullptr);

    // An object built while no shared root is set comes out read-only, as the assertion below
    // confirms. The shared root is put back right after the build because the rest of the test
    // runs with it.
    CObject::setSharedRoot(nullptr);
    CObject* frozen = build(root, obj("test:object", "frozen", {{"v", "4"}}));
    CObject::setSharedRoot(shared.root);
    ASSERT_TRUE(frozen->isReadOnly());
    // Writes to a read-only object are dropped without an error, so a caller cannot tell from the
    // result. The old 4 stays, and the new name "w" is not created.
    EXPECT_EQ(frozen->setAttrDouble(CString("v"), 8.0, true), nullptr);
    EXPECT_EQ(frozen->setAttrInt(CString("w"), 8, true), nullptr);
    EXPECT_EQ(frozen->getAttrInt("v"), 4);
    EXPECT_EQ(frozen->attributes().findCStr("w"), nullptr);
}

TEST_F(TypedAccess, DeferredSetterQueuesOnce) {
    // With false, the value is stored and readable at once, but the handler only waits in the
    // queue. The second deferred set finds the attribute already queued, so the flush runs the
    // handler once for both; the final set with true runs it directly and brings the count to 2.
    ASSERT_EQ(b->setAttrInt(CString("size"), 10, false), nullptr);
    EXPECT_EQ(b->getAttrInt("size"), 10);
    ASSERT_EQ(b->setAttrInt(CString("size"), 11, false), nullptr);
    EXPECT_EQ(g_sizeHandlerRuns, 0);
    ASSERT_EQ(b->runDeferredAttrHandlers(), nullptr);
    EXPECT_EQ(g_sizeHandlerRuns, 1);
    ASSERT_EQ(b->setAttrInt(CString("size"), 12, true), nullptr);
    EXPECT_EQ(g_sizeHandlerRuns, 2);
}

TEST_F(TypedAccess, SetterErrorsCarryTheirLocations) {
    struct Case {
        const char* setter;
        const char* line;
    };
    int marker = 0;
    // The pointer case has to stay last: the check after the loop expects the marker's address to
    // be the value left in "fail".
    for (const Case& c :
         {Case{"int", "Core/CObject( 1192 ) // a.b"}, Case{"double", "Core/CObject( 1175 ) // a.b"},
          Case{"pointer", "Core/CObject( 1221 ) // a.b"}}) {
        SCOPED_TRACE(c.setter);
        CError* error = nullptr;
        const std::string which = c.setter;
        if (which == "int") error = b->setAttrInt(CString("fail"), 1, true);
        if (which == "double") error = b->setAttrDouble(CString("fail"), 1.0, true);
        if (which == "pointer") error = b->setAttrPointer(CString("fail"), &marker, true);
        // Only the last line depends on the setter used; the five before it come from the failing
        // handler and the shared path that runs it.
        EXPECT_EQ(takeLines(error), (std::vector<std::string>{"Bad.", "Tests/Sized( 3 )", "Tests/Sized( 2 )",
                                                              "Core/CObject( 1793 ) // a.b",
                                                              "Core/CObject( 1775 ) // a.b", c.line}));
    }
    // The value stays stored.
    EXPECT_EQ(b->attributes().findCStr("fail")->value.pointer(), &marker);
}

TEST_F(TypedAccess, PropagationErrorOfASetter) {
    // The follower's handler fails when the change reaches it.
    CObject* more = root->findObject(CString("a.more"));
    // Ties the attribute "fail" of a.more to "v" of a.b. The false matters: with true the failing
    // handler would run here, and the error would not come from the propagation under test.
    ASSERT_EQ(more->setAttr(CString("fail"), CString("{*/a.b v}"), false), nullptr);
    // Nothing on a.b handles "v", yet its setter returns the follower's error. The trace therefore
    // names a.more first and a.b only in its outer part.
    const auto lines = takeLines(b->setAttrInt(CString("v"), 3, true));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Bad.", "Tests/Sized( 3 )", "Tests/Sized( 2 )",
                                        "Core/CObject( 1793 ) // a.more", "Core/CObject( 1331 ) // a.more",
                                        "Core/CObject( 844 ) // a.more", "Core/CObject( 1834 ) // a.b",
                                        "Core/CObject( 1776 ) // a.b", "Core/CObject( 1192 ) // a.b"}));
}

// ---- Checked lookup -----------------------------------------------------------------------------

TEST_F(TypedAccess, FindObjectChecked) {
    Sized* sized = nullptr;
    // The leading ^ steps to the parent, so from a.b this path leads to a.more.
    ASSERT_EQ(b->findObjectChecked(sized, CString("^.more")), nullptr);
    EXPECT_EQ(sized, root->findObject(CString("a.more"))); // a derived class is a Sized

    Sized* untouched = b;
    EXPECT_EQ(takeLines(b->findObjectChecked(untouched, CString("^.nope"))),
              (std::vector<std::string>{"Unable to find object '^.nope' ('a.nope') at a.b.",
                                        "Core/CObject( 659 ) // a.b"}));
    // An object that is not found leaves the caller's pointer as it was, while one of the wrong
    // class sets it to null, as the next case shows. Callers must go by the returned error, not by
    // the pointer.
    EXPECT_EQ(untouched, b);

    Sized* wrong = b;
    EXPECT_EQ(takeLines(b->findObjectChecked(wrong, CString("^"))),
              (std::vector<std::string>{"Incompatible type of object '^' ('a') at a.b.",
                                        "Core/CObject( 668 ) // a.b"}));
    EXPECT_EQ(wrong, nullptr);

    CObject* any = nullptr;
    EXPECT_EQ(
        takeLines(b->findObjectChecked(any, CString::emptyString)),
        (std::vector<std::string>{"Unable to find object '' ('') at a.b.", "Core/CObject( 659 ) // a.b"}));
    ASSERT_EQ(b->findObjectChecked(any, CString("shared::")), nullptr);
    EXPECT_EQ(any, shared.root);

    // An interface the object implements beside CObject.
    IMeterListener* listener = nullptr;
    // The path has no ^ and still succeeds from a.b, which has no child "a", so it is not searched
    // only below the caller.
    ASSERT_EQ(b->findObjectChecked(listener, CString("a.meter")), nullptr);
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->level(), 7);
    EXPECT_EQ(dynamic_cast<CObject*>(listener), root->findObject(CString("a.meter")));
}

// ---- Typed child creation ----------------------------------------------------------------------

TEST_F(TypedAccess, CreateChildFromTemplate) {
    CAttrMap list;
    // The template gives w the value 1 and size the value 3. The list overrides only w, so the
    // child ends up with 9 and 3.
    list.findOrInsertCStr("w")->value.setInt(9);
    Sized* child = nullptr;
    ASSERT_EQ(b->createChild(child, CString("ui:sized"), CString("s"), true, &list), nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(str(child->getFullName()), "a.b.s");
    EXPECT_EQ(child->initState(), 3);
    EXPECT_EQ(child->getAttrInt("w"), 9); // the list wins over the template
    EXPECT_EQ(child->getAttrInt("size"), 3);
    EXPECT_EQ(g_sizeHandlerRuns, 1); // the template's deferred handler ran in createChilds
}

TEST_F(TypedAccess, CreateChildFailures) {
    // Starts non-null, so the null check afterwards proves that the failing call cleared it.
    CObject* out = b;
    EXPECT_EQ(
        takeLines(b->createChild(out, CString("nope"), CString("n"), true, nullptr)),
        (std::vector<std::string>{"Run-time template 'nope' does not exist.", "Core/CObject( 478 ) // a.b"}));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(b->children().count(), 0);

    // A template whose root is of another class: created, destroyed, InvalidObjectClass.
    Sized* sized = b;
    EXPECT_EQ(
        takeLines(b->createChild(sized, CString("ui:plain"), CString("p"), true, nullptr)),
        (std::vector<std::string>{"Object of invalid class created (child tag 'ui:plain', child name 'p').",
                                  "Core/CObject( 495 ) // a.b"}));
    EXPECT_EQ(sized, nullptr);
    EXPECT_EQ(b->children().count(), 0);

    // A child whose createChilds fails stays attached, and out points to it.
    CObject* failing = nullptr;
    // An error with a non-null result is possible: the child was already attached when its
    // createChilds failed. A caller that takes an error to mean that no child exists would leave
    // it in the tree unnoticed.
    const auto lines = takeLines(b->createChild(failing, CString("ui:failing"), CString("f"), true, nullptr));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Cannot.");
    EXPECT_EQ(lines.back(), "Core/CObject( 506 ) // a.b");
    ASSERT_NE(failing, nullptr);
    EXPECT_EQ(b->findChild(CString("f")), failing);

    // A read-only parent refuses.
    CObject::setSharedRoot(nullptr);
    CObject* frozen = build(root, obj("test:object", "frozen"));
    CObject::setSharedRoot(shared.root);
    CObject* none = b;
    EXPECT_EQ(takeLines(frozen->createChild(none, CString("ui:plain"), CString("x"), false, nullptr)),
              (std::vector<std::string>{"Error adding child to read-only object.",
                                        "Core/CObject( 1058 ) // frozen", "Core/CObject( 482 ) // frozen"}));
    EXPECT_EQ(none, nullptr);
}

TEST_F(TypedAccess, CreateChildWithoutTemplateCheck) {
    // A registered type name that is no template.
    Sized* direct = nullptr;
    ASSERT_EQ(b->createChild(direct, CString("test-typed:sized"), CString("d"), false, nullptr), nullptr);
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->initState(), 3);
    // Neither template nor type: a plain object, accepted only as a CObject.
    CObject* plain = nullptr;
    // With false, an unknown name is no error but falls back to a plain CObject. The typeid check
    // demands exactly that class, not one derived from it.
    ASSERT_EQ(b->createChild(plain, CString("no-type-at-all"), CString("x"), false, nullptr), nullptr);
    EXPECT_EQ(typeid(*plain), typeid(CObject));
    Sized* notSized = b;
    // The same fallback object is not a Sized, so the call fails, clears the pointer and leaves no
    // child "y" behind.
    EXPECT_NE(b->createChild(notSized, CString("no-type-at-all"), CString("y"), false, nullptr), nullptr);
    EXPECT_EQ(notSized, nullptr);
    EXPECT_EQ(b->findChild(CString("y")), nullptr);
}

TEST_F(TypedAccess, CreationListIsNotKeptAfterwards) {
    CAttrMap list;
    list.findOrInsertCStr("fps")->value.setInt(40);
    Peeker* peeker = nullptr;
    // The caller owns the list, and the child sees it only while it is being set up: in init it is
    // there, in createChilds no longer. What lasts is the copied value, so fps still reads 40.
    ASSERT_EQ(b->createChild(peeker, CString("ui:peeker"), CString("p"), true, &list), nullptr);
    EXPECT_TRUE(peeker->sawListInInit);
    EXPECT_FALSE(peeker->sawListInCreateChilds);
    EXPECT_EQ(peeker->listNow(), nullptr);
    EXPECT_EQ(peeker->getAttrInt("fps"), 40);
}

// ---- Attribute-named lookup --------------------------------------------------------------------

TEST_F(TypedAccess, FindObjectByAttr) {
    Sized* out = b;
    EXPECT_EQ(takeLines(b->findObjectByAttr(out, CString("bridge"), true)),
              (std::vector<std::string>{"Object name attribute 'bridge' cannot be empty at a.b.",
                                        "Core/CObject( 729 ) // a.b"}));
    EXPECT_EQ(out, nullptr);

    out = b;
    // With false as the last argument, an attribute that is missing is no error and gives a null
    // result; with true, as above, it is one.
    EXPECT_EQ(b->findObjectByAttr(out, CString("bridge"), false), nullptr);
    EXPECT_EQ(out, nullptr);

    ASSERT_EQ(b->setAttr(CString("bridge"), CString("^.nope"), true), nullptr);
    out = b;
    // An attribute that is set but leads nowhere is an error even with false. Here the caller's
    // pointer keeps its value, whereas the empty and wrong-class cases set it to null.
    EXPECT_EQ(takeLines(b->findObjectByAttr(out, CString("bridge"), false)),
              (std::vector<std::string>{
                  "Name attribute 'bridge' refers to a non-existent object '^.nope' ('a.nope') at a.b.",
                  "Core/CObject( 742 ) // a.b"}));
    EXPECT_EQ(out, b);

    ASSERT_EQ(b->setAttr(CString("bridge"), CString("^"), true), nullptr);
    EXPECT_EQ(takeLines(b->findObjectByAttr(out, CString("bridge"), true)),
              (std::vector<std::string>{
                  "Name attribute 'bridge' refers to object '^' ('a') of incompatible type at a.b.",
                  "Core/CObject( 752 ) // a.b"}));
    EXPECT_EQ(out, nullptr);

    ASSERT_EQ(b->setAttr(CString("bridge"), CString(".^more"), true), nullptr);
    ASSERT_EQ(b->findObjectByAttr(out, CString("bridge"), true), nullptr);
    EXPECT_EQ(out, root->findObject(CString("a.more")));

    // An integer attribute is read through its text form.
    ASSERT_EQ(b->setAttrInt(CString("target"), 42, true), nullptr);
    CObject* any = nullptr;
    ASSERT_EQ(b->findObjectByAttr(any, CString("target"), true), nullptr);
    EXPECT_EQ(any, root->findObject(CString("42")));
}

TEST_F(TypedAccess, SchemeWhoseCopyFailsStillUnlinksOnDestruction) {
    // Deferred, so the failing handler does not run on a.b itself. It first runs when a.more takes
    // over the attributes of a.b below, which makes that step fail after the two objects have been
    // linked.
    ASSERT_EQ(b->setAttr(CString("fail"), CString("1"), false), nullptr);
    CObject* more = root->findObject(CString("a.more"));
    const auto lines = takeLines(more->processSchemeAttribute(CString("/a.b"), true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Core/CObject( 1544 ) // a.more");
    more->destroy();
    // The scheme no longer knows the destroyed follower.
    EXPECT_EQ(b->setAttr(CString("other"), CString("2"), true), nullptr);
}

} // namespace typedaccesstest
