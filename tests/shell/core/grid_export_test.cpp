/*
 * Exports one small grid as padded text, HTML, XML, an Excel workbook and clipboard text, and
 * checks the results. Before each test the fixture fills a fresh grid with markup characters, a
 * line break, an unset cell, a control character, a status column and a kept row copy. The file
 * exports return an error text, where empty means success, and the tests then read the written
 * file back from a temporary directory.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>
#include <string>

#include "platform/grid/GridModel.h"
#include "shell/core/GridExport.h"
#include "support/TestPaths.h"

namespace {

// Gives empty text when the file cannot be opened. Without text mode the CRLF line ends stay
// comparable.
std::string readText(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

class GridExport : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.addColumn("name");
    grid.addColumn("age");
    grid.addColumn("note");
    grid.addChangeStatusColumn();
    GridRow* a = grid.addRow();
    grid.setValue(a, 0, Variant::ansiText("Ann <&>"));
    grid.setValue(a, 1, Variant(41.0));
    grid.setValue(a, 2, Variant::ansiText("two\nlines"));
    grid.keepRowCopy(a);
    GridRow* b = grid.addRow();
    grid.setValue(b, 0, Variant::ansiText("Bo"));
    grid.setValue(b, 2, Variant::ansiText(std::string("bin\x01", 4)));
  }
  std::string file(const char* name) const { return (tmp.path() / name).string(); }

  rudo::test::TempDir tmp;
  GridModel grid;
};

TEST_F(GridExport, TextColumnsArePadded) {
  // A column is as wide as its longest text: "Ann <&>" has 7 characters, so "Bo" gets 5 blanks
  // plus the separator. The line break becomes a blank.
  ASSERT_EQ(exportGridToText(grid, file("g.txt")), "");
  EXPECT_EQ(readText(file("g.txt")),
            "name    age note\r\n"
            "Ann <&> 41  two lines\r\n"
            "Bo          bin\x01\r\n");
}

TEST_F(GridExport, HtmlAndXmlEscapeTheirText) {
  ASSERT_EQ(exportGridToHtml(grid, file("g.html")), "");
  const std::string html = readText(file("g.html"));
  EXPECT_NE(html.find("<th>name</th><th>age</th><th>note</th>"), std::string::npos);
  EXPECT_NE(html.find("<td>Ann &lt;&amp;&gt;</td><td>41</td><td>two<br>lines</td>"), std::string::npos);
  EXPECT_EQ(html.find("Changed"), std::string::npos);

  ASSERT_EQ(exportGridToXml(grid, file("g.xml")), "");
  QFile f(QString::fromStdString(file("g.xml")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&f);
  int rows = 0, cells = 0;
  QString first;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"row") ++rows;
    if (xml.isStartElement() && xml.name() == u"cell") {
      if (++cells == 1) {
        EXPECT_EQ(xml.attributes().value("column"), u"name");
        first = xml.readElementText();
      }
    }
  }
  // XML 1.0 forbids the character 0x01, so writing it raw would make the reader report an error.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(rows, 2);  // hidden copies are not exported
  EXPECT_EQ(cells, 6);
  EXPECT_EQ(first, "Ann <&>");
}

TEST_F(GridExport, ExcelWorkbookAndFailures) {
  ASSERT_EQ(exportGridToExcel(grid, file("g.xls")), "");
  const std::string book = readText(file("g.xls"));
  EXPECT_EQ(book.substr(0, 2), "PK");  // a zipped workbook
  EXPECT_NE(exportGridToText(grid, file("missing/g.txt")), "");
  EXPECT_NE(exportGridToExcel(grid, file("missing/g.xls")), "");
  EXPECT_NE(exportGridToHtml(grid, file("missing/g.html")), "");
}

TEST_F(GridExport, ClipboardText) {
  // Unlike the text file, this has no caption line and keeps the line break inside a cell.
  EXPECT_EQ(gridRowsText(grid, shownGridRows(grid)), "Ann <&>\t41\ttwo\nlines\r\nBo\t\tbin\x01\r\n");
  EXPECT_EQ(shownGridRows(grid).size(), 2u);
}

}  // namespace
