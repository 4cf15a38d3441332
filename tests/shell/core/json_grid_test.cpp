#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/bson/JsonNumberText.h"
#include "access/bson/JsonParse.h"
#include "json_locale_fixture.h"
#include "platform/grid/GridModel.h"
#include "shell/core/CellTyping.h"
#include "shell/core/JsonGrid.h"
#include "shell/core/JsonTree.h"

namespace {

using json = nlohmann::ordered_json;

class JsonGrid : public JsonLocaleTest {
 protected:
  std::vector<std::string> captions() const {
    std::vector<std::string> r;
    for (int c = 0; c < grid.columnCount(); ++c) r.push_back(grid.column(c).caption);
    return r;
  }
  std::string cell(int row, int column) const { return cellTextOf(grid.topRow(row)->value(column)); }
  // Loads, marks the grid as edited (by the caller) and rebuilds.
  json rebuilt(const json& value) {
    const TJsonGridShape shape = loadJsonGrid(grid, value, true);
    return jsonGridValue(grid, shape);
  }

  GridModel grid;
};

TEST_F(JsonGrid, ListOfObjectsGivesOneColumnPerMember) {
  const json value = json::parse(R"([{"a":1,"b":"x"},{"b":"y","c":true},{"a":3}])");
  const TJsonGridShape shape = loadJsonGrid(grid, value, true);
  EXPECT_TRUE(shape.list);
  EXPECT_FALSE(shape.plainValues);
  EXPECT_EQ(captions(), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(grid.topRowCount(), 3);
  EXPECT_EQ(cell(0, 0), "1");
  EXPECT_EQ(cell(1, 2), "True");
  EXPECT_TRUE(grid.topRow(2)->value(1).isNull());
  EXPECT_EQ(jsonGridValue(grid, shape), value);
}

TEST_F(JsonGrid, ShapesAreKept) {
  struct Case {
    const char* value;
    const char* back;
  };
  const Case cases[] = {
      {R"([{"a":1}])", R"([{"a":1}])"},  // a one-object list stays a list
      {R"({"a":1})", R"({"a":1})"},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"({"value":5,"other":"x"})", R"({"value":5,"other":"x"})"},  // an object stays an object
      {R"({"value":5})", R"({"value":5})"},
      {R"([{"value":1},{"value":2}])", R"([{"value":1},{"value":2}])"},  // objects stay objects
      {R"([1,"two",true,2.5])", R"([1,"two",true,2.5])"},
      {R"([1,{"a":2},[3,[4]],"x"])", R"([1,{"a":2},[3,[4]],"x"])"},  // mixed lists lose nothing
      {R"([[1,2],[3]])", R"([[1,2],[3]])"},
      {R"({"o":{"x":[1,{"y":null}]},"l":[]})", R"({"o":{"x":[1,{"y":null}]},"l":[]})"},
      // Nulls and blank texts the grid is given come back as they were.
      {R"({"a":null,"s":"","t":" \t ","n":1})", R"({"a":null,"s":"","t":" \t ","n":1})"},
      {R"([{"a":null,"b":""},{"a":1,"b":" "}])", R"([{"a":null,"b":""},{"a":1,"b":" "}])"},
      {R"([null,1,"",null])", R"([null,1,"",null])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(rebuilt(json::parse(c.value)), json::parse(c.back));
  }
}

TEST_F(JsonGrid, GridThroughValueBackToGrid) {
  const char* values[] = {
      // (Cells of members a row does not have are empty; the rebuilt value
      // leaves them out.)
      R"([{"name":"Ann","bin":"&base64;AAECAw==","tags":["a",{"b":null}]},{"name":"Bo","n":-2.5}])",
      R"({"doc":{"deep":{"list":[1,[2,3],{"x":"&base64;/w=="}]}},"flag":false})",
      R"([1,"&base64;AAE=",{"a":1},[null,2]])",
  };
  for (const char* text : values) {
    SCOPED_TRACE(text);
    const TJsonGridShape shape = loadJsonGrid(grid, json::parse(text), true);
    GridModel again;
    loadJsonGrid(again, jsonGridValue(grid, shape), true);
    ASSERT_EQ(again.columnCount(), grid.columnCount());
    ASSERT_EQ(again.topRowCount(), grid.topRowCount());
    for (int c = 0; c < grid.columnCount(); ++c) {
      EXPECT_EQ(again.column(c).caption, grid.column(c).caption);
      for (int r = 0; r < grid.topRowCount(); ++r) {
        EXPECT_EQ(again.topRow(r)->value(c).kind(), grid.topRow(r)->value(c).kind());
        EXPECT_EQ(cellTextOf(again.topRow(r)->value(c)), cellTextOf(grid.topRow(r)->value(c)));
      }
    }
  }
  loadJsonGrid(grid, json::object(), true);
  EXPECT_EQ(grid.topRowCount(), 0);
  EXPECT_EQ(grid.columnCount(), 0);
}

TEST_F(JsonGrid, PlainValues) {
  const TJsonGridShape shape = loadJsonGrid(grid, json::parse(R"([1,null,"  ","b",false])"), true);
  EXPECT_TRUE(shape.plainValues);
  EXPECT_EQ(captions(), (std::vector<std::string>{"Value"}));
  ASSERT_EQ(grid.topRowCount(), 5);
  // Items as given come back as they were, blank and null ones too.
  EXPECT_EQ(jsonGridValue(grid, shape), json::parse(R"([1,null,"  ","b",false])"));
  // Cells the user empties or types only blanks into are left out; the
  // others keep their order.
  grid.setValue(grid.topRow(0), 0, Variant::ansiText("   "));
  grid.setValue(grid.topRow(3), 0, Variant::Null());
  EXPECT_EQ(jsonGridValue(grid, shape), json::parse(R"([null,"  ",false])"));
  grid.setValue(grid.topRow(1), 0, Variant::Null());
  EXPECT_EQ(jsonGridValue(grid, shape), json::parse(R"(["  ",false])"));
}

TEST_F(JsonGrid, TextsFromTheValueStayTexts) {
  const json value = json::parse(R"({"zip":"01234","flag":"true","when":"1/5/2020","json":"{\"a\":1}","n":-5})");
  json expected = value;
  // Double quotes inside text values travel as "&quot;", as everywhere.
  expected["json"] = "{&quot;a&quot;:1}";
  EXPECT_EQ(rebuilt(value), expected);
}

TEST_F(JsonGrid, TypedCells) {
  const TJsonGridShape shape = loadJsonGrid(grid, json::parse(R"([{"n":"x","d":"x","t":"x","j":"x","c":"x"}])"), true);
  GridRow* row = grid.topRow(0);
  grid.setValue(row, 0, Variant::ansiText("-5"));
  grid.setValue(row, 1, Variant::ansiText("01/05/2020 1:02:03 PM"));
  grid.setValue(row, 2, Variant::ansiText("10-12"));
  grid.setValue(row, 3, Variant::ansiText(" [1, {\"a\": 2}] "));
  grid.setValue(row, 4, Variant::Null());
  EXPECT_EQ(jsonGridValue(grid, shape), json::parse(R"([{"n":-5,"d":"1/5/2020 1:02:03 PM","t":"10-12","j":[1,{"a":2}]}])"));
}

TEST_F(JsonGrid, MembersDifferingInCaseShareAColumn) {
  loadJsonGrid(grid, json::parse(R"j([{"Name":"a"},{"name":"b"},{"NAME (x)":"c"}])j"), true);
  EXPECT_EQ(captions(), (std::vector<std::string>{"Name", "NAME (x)"}));
  EXPECT_EQ(cell(1, 0), "b");
}

// Members of one object whose names differ only in letter case keep a
// column each, and so their values, in the grid filled from a value and in
// a row a document is written back into; across objects they still share
// one column.
TEST_F(JsonGrid, NamesOfOneObjectDifferingOnlyInCaseKeepTheirValues) {
  struct Case {
    const char* value;
    std::vector<std::string> columns;
    const char* back;  // rebuilt from the grid as loaded; empty: the value itself
  };
  const Case cases[] = {
      {R"({"k":1,"K":2})", {"k", "K"}, ""},
      {R"({"tw":1,"TW":2,"Tw":"three"})", {"tw", "TW", "Tw"}, ""},
      {R"([{"q":1,"Q":2.5}])", {"q", "Q"}, ""},
      {R"([{"a":1},{"A":2,"a":3}])", {"a", "A"}, R"([{"a":1},{"a":3,"A":2}])"},
      {R"([{"Name":"x","NAME":"y"},{"name":"z"}])", {"Name", "NAME"}, R"([{"Name":"x","NAME":"y"},{"Name":"z"}])"},
      {R"({"k":{"K":1,"k":2},"K":[1]})", {"k", "K"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const json value = json::parse(c.value);
    EXPECT_EQ(rebuilt(value), *c.back ? json::parse(c.back) : value);
    EXPECT_EQ(captions(), c.columns);
  }
  // A document handed back from the viewer into a row.
  const TJsonGridShape shape = loadJsonGrid(grid, json::parse(R"([{"k":1},{"k":2}])"), true);
  writeJsonDocumentToRow(grid, grid.topRow(1), json::parse(R"({"k":"x","K":"y","kK":"z"})"));
  EXPECT_EQ(captions(), (std::vector<std::string>{"k", "K", "kK"}));
  EXPECT_EQ(jsonGridValue(grid, shape), json::parse(R"([{"k":1},{"k":"x","K":"y","kK":"z"}])"));
}

// A document handed back into the row it was shown for: a member as shown
// keeps its cell as it is (here the text "7" as typed, which written anew
// would become a number cell), a changed member is written, a member left
// out is emptied.
TEST_F(JsonGrid, DocumentHandedBackAsShownKeepsItsCells) {
  const TJsonGridShape shape = loadJsonGrid(grid, json::parse(R"({"a":1,"b":"x","c":[1]})"), true);
  GridRow* row = grid.topRow(0);
  const json shown = json::parse(R"({"a":7,"b":"x","c":[1]})");
  struct Case {
    const char* back;
    bool aKept;
    const char* value;
  };
  const Case cases[] = {
      {R"({"a":7,"b":"x","c":[1]})", true, R"({"a":7,"b":"x","c":[1]})"},
      {R"({"a":7,"b":"y","c":[1]})", true, R"({"a":7,"b":"y","c":[1]})"},
      {R"({"a":7,"b":"x"})", true, R"({"a":7,"b":"x"})"},
      {R"({"a":8,"b":"x","c":[1]})", false, R"({"a":8,"b":"x","c":[1]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.back);
    grid.setValue(row, 0, Variant::ansiText("7"));
    grid.setValue(row, 1, jsonCellValue("x"));
    grid.setValue(row, 2, jsonCellValue(json::parse("[1]")));
    writeJsonDocumentToRow(grid, row, json::parse(c.back), &shown);
    EXPECT_EQ(row->value(0).isText(), c.aKept);
    EXPECT_EQ(jsonGridValue(grid, shape), json::parse(c.value));
  }
  // Without the shown document every cell is written anew.
  grid.setValue(row, 0, Variant::ansiText("7"));
  writeJsonDocumentToRow(grid, row, shown);
  EXPECT_FALSE(row->value(0).isText());
}

TEST_F(JsonGrid, ObjectRowsWithoutMembersAreLeftOut) {
  const TJsonGridShape shape = loadJsonGrid(grid, json::parse(R"([{"a":1},{"a":2}])"), true);
  grid.setValue(grid.topRow(1), 0, Variant::Null());
  grid.addRow();
  EXPECT_EQ(jsonGridValue(grid, shape), json::parse(R"([{"a":1}])"));
  grid.clearRows();
  EXPECT_EQ(jsonGridValue(grid, shape), json::array());
}

TEST_F(JsonGrid, AddedDocumentsTurnAnObjectIntoAList) {
  const TJsonGridShape shape = loadJsonGrid(grid, json::parse(R"({"a":1})"), true);
  GridRow* row = grid.addRow();
  grid.setValue(row, 0, Variant::ansiText("2"));
  EXPECT_EQ(jsonGridValue(grid, shape), json::parse(R"([{"a":1},{"a":2}])"));
}

TEST_F(JsonGrid, DocumentWrittenBackIntoARow) {
  loadJsonGrid(grid, json::parse(R"([{"a":1,"b":2},{"a":3}])"), true);
  grid.addChangeStatusColumn();
  GridRow* row = grid.topRow(0);
  grid.setRowStatus(row, Variant::ansiText("Changed"));
  writeJsonDocumentToRow(grid, row, json::parse(R"({"A":true,"new":{"x":[1]},"s":"t&quot;","z":null})"));
  EXPECT_EQ(cellTextOf(row->value(0)), "True");
  EXPECT_TRUE(row->value(1).isNull());  // every visible cell was emptied first
  const int added = grid.columnCount() - 3;
  EXPECT_EQ(grid.column(added).caption, "new");
  EXPECT_EQ(grid.column(added).width, kJsonAddedColumnWidth);
  EXPECT_EQ(cellTextOf(row->value(added)), readableJsonText(json::parse(R"({"x":[1]})")));
  EXPECT_EQ(cellTextOf(row->value(added + 1)), "t\"");
  // The document's null comes back from the row; the member it leaves out
  // does not.
  const json back = jsonGridValue(grid, TJsonGridShape{true, false});
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0].contains("z") && back[0]["z"].is_null());
  EXPECT_FALSE(back[0].contains("b"));
  EXPECT_EQ(cellTextOf(grid.rowStatus(row)), "Changed");  // hidden cells are kept
}

TEST_F(JsonGrid, NewAttributeNames) {
  loadJsonGrid(grid, json::parse(R"({"Name":1})"), true);
  EXPECT_EQ(newAttributeError(grid, "  "), "Atribute name is not specified.");
  EXPECT_EQ(newAttributeError(grid, "name"), "Such attrubute already exists.");
  EXPECT_EQ(newAttributeError(grid, " age "), "");
  const int c = addAttributeColumn(grid, " age ");
  EXPECT_EQ(grid.column(c).caption, "age");
  EXPECT_EQ(grid.column(c).width, 100);
}

TEST_F(JsonGrid, Paging) {
  EXPECT_EQ(previousPageRow(25, 10, 100), 15);
  EXPECT_EQ(previousPageRow(5, 10, 100), 0);
  EXPECT_EQ(nextPageRow(20, 10, 100), 30);
  EXPECT_EQ(nextPageRow(95, 10, 100), 99);
  EXPECT_EQ(nextPageRow(0, 10, 0), -1);
  EXPECT_EQ(previousPageRow(0, 10, 0), -1);
}

// A member whose name holds "(" has a column of its own, apart from the
// member named as the text before the bracket; the row's document, a
// document written back into the row and the rebuilt value keep the whole
// name. A column added by name still reads "name (type)" as a type note.
TEST_F(JsonGrid, AMemberNameWithABracketStaysWhole) {
  loadJsonGrid(grid, json::parse(R"j([{"f":1,"f (x)":2,"(y)":3,"g(":4}])j"), true);
  EXPECT_EQ(captions(), (std::vector<std::string>{"f", "f (x)", "(y)", "g("}));
  const int flag = addAttributeColumn(grid, "flag (boolean)");
  GridRow* row = grid.topRow(0);
  grid.setValue(row, flag, Variant::ansiText("true"));
  EXPECT_EQ(jsonDocumentOfRow(grid, row, false), json::parse(R"j({"f":1,"f (x)":2,"(y)":3,"g(":4,"flag":true})j"));

  writeJsonDocumentToRow(grid, row, json::parse(R"j({"f":5,"f (x)":6,"(y)":7,"g(":8,"flag":false})j"));
  EXPECT_EQ(captions(), (std::vector<std::string>{"f", "f (x)", "(y)", "g(", "flag (boolean)"}));
  EXPECT_EQ(jsonDocumentOfRow(grid, row, false), json::parse(R"j({"f":5,"f (x)":6,"(y)":7,"g(":8,"flag":false})j"));
  grid.setValue(row, flag, Variant::Null());
  EXPECT_EQ(jsonGridValue(grid, TJsonGridShape{}), json::parse(R"j({"f":5,"f (x)":6,"(y)":7,"g(":8})j"));
}

// A column the user added as "x (int)" (the member x, typed) keeps its own
// member name when a document brings a member spelled "x (int)": that
// member gets a column of its own, and neither takes the other's name.
TEST_F(JsonGrid, AnAddedColumnKeepsItsNameWhenADocumentBringsItsCaptionAsAMember) {
  loadJsonGrid(grid, json::parse(R"([{"a":1},{"a":2}])"), true);
  const int typed = addAttributeColumn(grid, "x (int)");
  grid.setValue(grid.topRow(0), typed, Variant::ansiText("5"));
  writeJsonDocumentToRow(grid, grid.topRow(1), json::parse(R"j({"a":2,"x (int)":"whole"})j"));
  EXPECT_EQ(captions(), (std::vector<std::string>{"a", "x (int)", "x (int)"}));
  EXPECT_EQ(jsonGridValue(grid, TJsonGridShape{true, false}),
            json::parse(R"j([{"a":1,"x":5},{"a":2,"x (int)":"whole"}])j"));
}

// With numbers by their text, the value editor's grid gives back every
// number the model cannot hold by its digits: as loaded, typed into a cell,
// and inside a cell holding an object or list; without the flag, as the
// model holds them.
TEST_F(JsonGrid, NumbersByTextAreGivenBackByTheirDigits) {
  const std::string big = "123456789012345678901234567890";
  const struct {
    const char* name;
    std::string text;
  } values[] = {
      {"object", R"({"big":)" + big + R"(,"inf":1e400,"n":[1e400,-)" + big + R"(],"s":"x"})"},
      {"list of objects", R"([{"big":)" + big + R"(},{"big":-)" + big + "}]"},
      {"plain list", "[" + big + R"(,1e400,0.30000000000000001,"t"])"},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.name);
    const json value = parseExactJsonText(v.text);
    const TJsonGridShape shape = loadJsonGrid(grid, value, true);
    EXPECT_EQ(cell(0, 0), big);  // every case begins with it
    EXPECT_EQ(jsonTextWithNumbers(jsonGridValue(grid, shape, true), -1), jsonTextWithNumbers(value, -1));
    EXPECT_FALSE(holdsJsonNumberText(jsonGridValue(grid, shape)));
  }
  // Typed into a cell.
  const TJsonGridShape shape = loadJsonGrid(grid, parseExactJsonText(R"({"big":)" + big + "}"), true);
  EXPECT_EQ(cell(0, 0), big);
  grid.setValue(grid.topRow(0), 0, Variant::ansiText("123456789012345678901234567891"));
  EXPECT_EQ(jsonTextWithNumbers(jsonGridValue(grid, shape, true), -1),
            R"({"big":123456789012345678901234567891})");
  grid.setValue(grid.topRow(0), 0, Variant::ansiText(R"({"in":123456789012345678901234567892})"));
  EXPECT_EQ(jsonTextWithNumbers(jsonGridValue(grid, shape, true), -1),
            R"({"big":{"in":123456789012345678901234567892}})");
}

}  // namespace
