// The exact documents of small programs, ids included: the layout, the
// translation of each kind, and the blocks that keep a construct's meaning
// where Blockly would load the plain translation as something else.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "blockly_util.h"

namespace {

using blockly_test::document;

// One row of the golden table: a program and the complete document it prints. The members are
// filled by position in kDocuments, so their order here has to match the order in the rows. They
// point at string literals, which live for the whole run, so a row owns nothing and can be copied
// freely.
struct DocumentCase {
    // Printed after a mismatch by the Table test. The cases share one loop in one test, so this is
    // what tells a reader which program went wrong; keep it distinct from the other rows.
    const char *name;
    // The program as C++ source text, so its own quotes and backslashes are escaped once more:
    // "\\(n\\)" in the row is \(n\) to the parser. Statements are separated by "\n" within one
    // literal, and adjacent literals join into a single program, as in the
    // PrintlnOfTwoValuesPrintsTheirJoin row.
    const char *source;
    // Compared byte for byte, so the two-space indentation, the order of attributes (alphabetical
    // within a tag) and the final newline all count. The raw literal has to open directly before
    // the declaration and close on a line of its own after the root. Indenting the rows to suit
    // the C++ around them would change the expected text.
    const char *document;
};

// Each row gets its own parser through document(), so rows can be added or reordered without
// changing one another's ids. A variable keeps one id across the rows, as x does, and the first
// statement's block has the same id in each non-empty program, even where a definition is printed
// before it. Root blocks alone carry x and y. The y values accumulate: the three functions stand
// at 20, 162 and 306, so giving one kind of block more room moves the roots below it in the
// expected text too.
const DocumentCase kDocuments[] = {
    // An empty program: the declaration and the root alone.
    {"EmptyProgram",
     "",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml"/>
)xml"},
    // The variable is listed once and its block refers to it by id.
    {"AssignmentOfOne",
     "x = 1",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="oqrjsjQyuiKmLyOOMQyb" type="">x</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="oqrjsjQyuiKmLyOOMQyb" name="VAR" variabletype="">x</field>
    <value name="VALUE">
      <block id="abWRAScHiwORpgaDklIw" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
  </block>
</xml>
)xml"},
    // The second setter is in the `next` of the first.
    {"TupleAssignmentChainsItsSetters",
     "a, b = 1, 2",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="RmNXIuhqUfttoArrPmHb" type="">a</variable>
    <variable id="dwPeWjyCzaHwdakUBfDW" type="">b</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="RmNXIuhqUfttoArrPmHb" name="VAR" variabletype="">a</field>
    <value name="VALUE">
      <block id="JstnsSdpxabGgkvBJdAJ" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="LtquGPaRslnyzsvKOgqs" type="variables_set">
        <field id="dwPeWjyCzaHwdakUBfDW" name="VAR" variabletype="">b</field>
        <value name="VALUE">
          <block id="RKGZMZtDbRivZvXppLuc" type="math_number">
            <field name="NUM">2</field>
          </block>
        </value>
      </block>
    </next>
  </block>
</xml>
)xml"},
    {"AugmentedAdditionReadsTheTarget",
     "x += 1",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="oqrjsjQyuiKmLyOOMQyb" type="">x</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="oqrjsjQyuiKmLyOOMQyb" name="VAR" variabletype="">x</field>
    <value name="VALUE">
      <block id="vuvWUmWzAGHITVDeRqxs" type="math_arithmetic">
        <field name="OP">ADD</field>
        <value name="A">
          <block id="cMWpGfZcJJUaCghpzKzv" type="variables_get">
            <field id="oqrjsjQyuiKmLyOOMQyb" name="VAR" variabletype="">x</field>
          </block>
        </value>
        <value name="B">
          <block id="XHNsWBQvfjOaojBluViC" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
      </block>
    </value>
  </block>
</xml>
)xml"},
    {"LoopOverRangeOfTen",
     "for i in range(10) { }",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="fRGmhRrGasAqinwimmLN" type="">i</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="controls_for" x="20" y="20">
    <field name="VAR">i</field>
    <value name="FROM">
      <block id="cMWpGfZcJJUaCghpzKzv" type="math_number">
        <field name="NUM">0</field>
      </block>
    </value>
    <value name="TO">
      <block id="vuvWUmWzAGHITVDeRqxs" type="math_number">
        <field name="NUM">9</field>
      </block>
    </value>
    <value name="BY">
      <block id="FhhtUAOgyYXVwYzZqzPa" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <statement name="DO"/>
  </block>
</xml>
)xml"},
    // "TO" is the written end, not the front end's 10 + 1 less 1.
    {"LoopOverInclusiveRangeCountsToTheWrittenEnd",
     "for i in 0 .. 10 { }",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="fRGmhRrGasAqinwimmLN" type="">i</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="controls_for" x="20" y="20">
    <field name="VAR">i</field>
    <value name="FROM">
      <block id="NHZuerRSDUQeyKCTQQvu" type="math_number">
        <field name="NUM">0</field>
      </block>
    </value>
    <value name="TO">
      <block id="TQpfQnjSKYSuRyuaeTPV" type="math_number">
        <field name="NUM">10</field>
      </block>
    </value>
    <value name="BY">
      <block id="cMWpGfZcJJUaCghpzKzv" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <statement name="DO"/>
  </block>
</xml>
)xml"},
    // One print block of the values joined with a blank between them, as
    // println prints them; texts are escaped.
    {"PrintlnOfTwoValuesPrintsTheirJoin",
     "println(\"a & b\", \"c < d\")\n"
     "x = 1",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="oqrjsjQyuiKmLyOOMQyb" type="">x</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="text_print" x="20" y="20">
    <value name="TEXT">
      <block id="cMWpGfZcJJUaCghpzKzv" type="text_join">
        <mutation items="3"/>
        <value name="ADD0">
          <block id="HsDInfjtgBBjpxOTZygf" type="text">
            <field name="TEXT">a &amp; b</field>
          </block>
        </value>
        <value name="ADD1">
          <block id="vuvWUmWzAGHITVDeRqxs" type="text">
            <field name="TEXT"> </field>
          </block>
        </value>
        <value name="ADD2">
          <block id="RILXkdiUOiHeisrgurYT" type="text">
            <field name="TEXT">c &lt; d</field>
          </block>
        </value>
      </block>
    </value>
    <next>
      <block id="VAfcledPaqpbDjiBdGRy" type="variables_set">
        <field id="oqrjsjQyuiKmLyOOMQyb" name="VAR" variabletype="">x</field>
        <value name="VALUE">
          <block id="VcsJciLSSUGaPIwBPDvH" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
      </block>
    </next>
  </block>
</xml>
)xml"},
    // A final return of a value fills "RETURN"; a bare return is a return block
    // whose condition is true; an empty body an empty "STACK".
    {"FunctionsWithAndWithoutAValue",
     "func twice(x) { return x * 2 }\n"
     "func stop() { println(1); return }\n"
     "func nothing() { }",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="oqrjsjQyuiKmLyOOMQyb" type="">x</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="procedures_defreturn" x="20" y="20">
    <mutation>
      <arg name="x" varid="oqrjsjQyuiKmLyOOMQyb"/>
    </mutation>
    <field name="NAME">twice</field>
    <statement name="STACK"/>
    <value name="RETURN">
      <block id="DqjkynCTDYYkzEZlEcNS" type="math_arithmetic">
        <field name="OP">MULTIPLY</field>
        <value name="A">
          <block id="sXDtmwLlbSQJgYmVQfFV" type="variables_get">
            <field id="oqrjsjQyuiKmLyOOMQyb" name="VAR" variabletype="">x</field>
          </block>
        </value>
        <value name="B">
          <block id="kzNzamBfjAvbYUjrcILz" type="math_number">
            <field name="NUM">2</field>
          </block>
        </value>
      </block>
    </value>
  </block>
  <block id="VAfcledPaqpbDjiBdGRy" type="procedures_defnoreturn" x="20" y="162">
    <field name="NAME">stop</field>
    <statement name="STACK">
      <block id="RXjeVHwNBXlyDcMaGUPo" type="text_print">
        <value name="TEXT">
          <block id="bXiumgGuwyBIHljoDsBz" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
        <next>
          <block id="fjVRonYuWkFipAzErPCk" type="procedures_ifreturn">
            <mutation value="0"/>
            <value name="CONDITION">
              <block id="cMWpGfZcJJUaCghpzKzv" type="logic_boolean">
                <field name="BOOL">TRUE</field>
              </block>
            </value>
          </block>
        </next>
      </block>
    </statement>
  </block>
  <block id="eufHEgKJpYvPBeKBXJZa" type="procedures_defnoreturn" x="20" y="306">
    <field name="NAME">nothing</field>
    <statement name="STACK"/>
  </block>
</xml>
)xml"},
    // The call gets its `arg` elements in the second pass.
    {"CallOfAFunctionDefinedFurtherDown",
     "func g() { h(1, 2) }\n"
     "func h(a, b) { println(a) }",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="RmNXIuhqUfttoArrPmHb" type="">a</variable>
    <variable id="dwPeWjyCzaHwdakUBfDW" type="">b</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="procedures_defnoreturn" x="20" y="20">
    <field name="NAME">g</field>
    <statement name="STACK">
      <block id="hSQRHlUrkumiyEFccSRg" type="procedures_callnoreturn">
        <mutation name="h">
          <arg id="RmNXIuhqUfttoArrPmHb" name="a"/>
          <arg id="dwPeWjyCzaHwdakUBfDW" name="b"/>
        </mutation>
        <value name="ARG0">
          <block id="LIMxpiTogdTeBoOLoAbQ" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
        <value name="ARG1">
          <block id="SOMHMHGSHxhXLoSxHnKI" type="math_number">
            <field name="NUM">2</field>
          </block>
        </value>
      </block>
    </statement>
  </block>
  <block id="VAfcledPaqpbDjiBdGRy" type="procedures_defnoreturn" x="20" y="182">
    <mutation>
      <arg name="a" varid="RmNXIuhqUfttoArrPmHb"/>
      <arg name="b" varid="dwPeWjyCzaHwdakUBfDW"/>
    </mutation>
    <field name="NAME">h</field>
    <statement name="STACK">
      <block id="TbJmUlzPMamHnZWKgcEo" type="text_print">
        <value name="TEXT">
          <block id="SJIRoCLMrrLghYUdDFEc" type="variables_get">
            <field id="RmNXIuhqUfttoArrPmHb" name="VAR" variabletype="">a</field>
          </block>
        </value>
      </block>
    </statement>
  </block>
</xml>
)xml"},
    // Each root stands in one column below the one before it, the
    // definitions first.
    {"DefinitionsStandFirstInOneColumn",
     "println(1)\n"
     "func f() { }\n"
     "println(2)",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <block id="VAfcledPaqpbDjiBdGRy" type="procedures_defnoreturn" x="20" y="20">
    <field name="NAME">f</field>
    <statement name="STACK"/>
  </block>
  <block id="ZddaFSOdYKVJbDITkBDj" type="text_print" x="20" y="120">
    <value name="TEXT">
      <block id="HsDInfjtgBBjpxOTZygf" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="eufHEgKJpYvPBeKBXJZa" type="text_print">
        <value name="TEXT">
          <block id="uVOetjnvkrLCucmcHnNt" type="math_number">
            <field name="NUM">2</field>
          </block>
        </value>
      </block>
    </next>
  </block>
</xml>
)xml"},
    // `extern` has no block; the statements around it are still chained.
    {"SkippedStatementBetweenTwo",
     "x = 1\n"
     "extern x\n"
     "y = x",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="oqrjsjQyuiKmLyOOMQyb" type="">x</variable>
    <variable id="hRiyRNhNiKvUpILsyOsy" type="">y</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="oqrjsjQyuiKmLyOOMQyb" name="VAR" variabletype="">x</field>
    <value name="VALUE">
      <block id="abWRAScHiwORpgaDklIw" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="eufHEgKJpYvPBeKBXJZa" type="variables_set">
        <field id="hRiyRNhNiKvUpILsyOsy" name="VAR" variabletype="">y</field>
        <value name="VALUE">
          <block id="IBasnNlzYtkmYBApSpeg" type="variables_get">
            <field id="oqrjsjQyuiKmLyOOMQyb" name="VAR" variabletype="">x</field>
          </block>
        </value>
      </block>
    </next>
  </block>
</xml>
)xml"},
    // The text between interpolations, with "%%" read back as "%", and the
    // interpolated expressions themselves.
    {"InterpolatedStringIsATextJoin",
     "n = 1\n"
     "println(\"n = \\(n\\) is 100%\")",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="RuBlnwjsFhVPSAgjanzA" type="">n</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="RuBlnwjsFhVPSAgjanzA" name="VAR" variabletype="">n</field>
    <value name="VALUE">
      <block id="abWRAScHiwORpgaDklIw" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="VAfcledPaqpbDjiBdGRy" type="text_print">
        <value name="TEXT">
          <block id="hAlWObqZuSyBPVcLbEpL" type="text_join">
            <mutation items="3"/>
            <value name="ADD0">
              <block id="cMWpGfZcJJUaCghpzKzv" type="text">
                <field name="TEXT">n = </field>
              </block>
            </value>
            <value name="ADD1">
              <block id="yicjkWkoJoSCqxyXWtIB" type="variables_get">
                <field id="RuBlnwjsFhVPSAgjanzA" name="VAR" variabletype="">n</field>
              </block>
            </value>
            <value name="ADD2">
              <block id="vuvWUmWzAGHITVDeRqxs" type="text">
                <field name="TEXT"> is 100%</field>
              </block>
            </value>
          </block>
        </value>
      </block>
    </next>
  </block>
</xml>
)xml"},
    // Blockly's arithmetic takes numbers only; `str` is a one-item join.
    {"AdditionWithATextIsATextJoin",
     "n = 1\n"
     "println(\"n = \" + str(n))",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="RuBlnwjsFhVPSAgjanzA" type="">n</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="RuBlnwjsFhVPSAgjanzA" name="VAR" variabletype="">n</field>
    <value name="VALUE">
      <block id="abWRAScHiwORpgaDklIw" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="VAfcledPaqpbDjiBdGRy" type="text_print">
        <value name="TEXT">
          <block id="gLNgkxYdSayuMYcnarpc" type="text_join">
            <mutation items="2"/>
            <value name="ADD0">
              <block id="hAlWObqZuSyBPVcLbEpL" type="text">
                <field name="TEXT">n = </field>
              </block>
            </value>
            <value name="ADD1">
              <block id="shCLCWVwAMqwsytmkyFQ" type="text_join">
                <mutation items="1"/>
                <value name="ADD0">
                  <block id="iMWiFSDACQkrSssmYnhT" type="variables_get">
                    <field id="RuBlnwjsFhVPSAgjanzA" name="VAR" variabletype="">n</field>
                  </block>
                </value>
              </block>
            </value>
          </block>
        </value>
      </block>
    </next>
  </block>
</xml>
)xml"},
    // "AT" is the index plus 1: a literal's value plus 1, else an addition.
    {"SubscriptsCountFromOne",
     "xs = [1, 2]\n"
     "i = 0\n"
     "println(xs[0] + xs[i])",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="hGFWOEdgNlNIWIYtCKRd" type="">xs</variable>
    <variable id="fRGmhRrGasAqinwimmLN" type="">i</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="hGFWOEdgNlNIWIYtCKRd" name="VAR" variabletype="">xs</field>
    <value name="VALUE">
      <block id="XHNsWBQvfjOaojBluViC" type="lists_create_with">
        <mutation items="2"/>
        <value name="ADD0">
          <block id="zMUuvaMvyjhULJWHkJqU" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
        <value name="ADD1">
          <block id="NHZuerRSDUQeyKCTQQvu" type="math_number">
            <field name="NUM">2</field>
          </block>
        </value>
      </block>
    </value>
    <next>
      <block id="VAfcledPaqpbDjiBdGRy" type="variables_set">
        <field id="fRGmhRrGasAqinwimmLN" name="VAR" variabletype="">i</field>
        <value name="VALUE">
          <block id="VcsJciLSSUGaPIwBPDvH" type="math_number">
            <field name="NUM">0</field>
          </block>
        </value>
        <next>
          <block id="eufHEgKJpYvPBeKBXJZa" type="text_print">
            <value name="TEXT">
              <block id="FhymtozazaYgkCCzmfiO" type="math_arithmetic">
                <field name="OP">ADD</field>
                <value name="A">
                  <block id="uVOetjnvkrLCucmcHnNt" type="lists_getIndex">
                    <mutation at="true" statement="false"/>
                    <field name="MODE">GET</field>
                    <field name="WHERE">FROM_START</field>
                    <value name="VALUE">
                      <block id="cneEnwaXbIyTkkSwoTMp" type="variables_get">
                        <field id="hGFWOEdgNlNIWIYtCKRd" name="VAR" variabletype="">xs</field>
                      </block>
                    </value>
                    <value name="AT">
                      <block id="cMWpGfZcJJUaCghpzKzv" type="math_number">
                        <field name="NUM">1</field>
                      </block>
                    </value>
                  </block>
                </value>
                <value name="B">
                  <block id="UtGpvygoEcstemQVgrPp" type="lists_getIndex">
                    <mutation at="true" statement="false"/>
                    <field name="MODE">GET</field>
                    <field name="WHERE">FROM_START</field>
                    <value name="VALUE">
                      <block id="ZprDMChNHLnWaNnPsYvq" type="variables_get">
                        <field id="hGFWOEdgNlNIWIYtCKRd" name="VAR" variabletype="">xs</field>
                      </block>
                    </value>
                    <value name="AT">
                      <block id="FhhtUAOgyYXVwYzZqzPa" type="math_arithmetic">
                        <field name="OP">ADD</field>
                        <value name="A">
                          <block id="nMHYBKAxoHXcbhBjOtOZ" type="variables_get">
                            <field id="fRGmhRrGasAqinwimmLN" name="VAR" variabletype="">i</field>
                          </block>
                        </value>
                        <value name="B">
                          <block id="vuvWUmWzAGHITVDeRqxs" type="math_number">
                            <field name="NUM">1</field>
                          </block>
                        </value>
                      </block>
                    </value>
                  </block>
                </value>
              </block>
            </value>
          </block>
        </next>
      </block>
    </next>
  </block>
</xml>
)xml"},
    {"AppendAndItemAssignment",
     "xs = []\n"
     "xs.append(1)\n"
     "xs[0] = 2",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="hGFWOEdgNlNIWIYtCKRd" type="">xs</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="hGFWOEdgNlNIWIYtCKRd" name="VAR" variabletype="">xs</field>
    <value name="VALUE">
      <block id="XHNsWBQvfjOaojBluViC" type="lists_create_with">
        <mutation items="0"/>
      </block>
    </value>
    <next>
      <block id="VAfcledPaqpbDjiBdGRy" type="lists_setIndex">
        <mutation at="false"/>
        <field name="MODE">INSERT</field>
        <field name="WHERE">LAST</field>
        <value name="LIST">
          <block id="hvDeslNfCuuIYouwjLxO" type="variables_get">
            <field id="hGFWOEdgNlNIWIYtCKRd" name="VAR" variabletype="">xs</field>
          </block>
        </value>
        <value name="TO">
          <block id="tfuAwMkemkBZdUrHjTyl" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
        <next>
          <block id="eufHEgKJpYvPBeKBXJZa" type="lists_setIndex">
            <mutation at="true"/>
            <field name="MODE">SET</field>
            <field name="WHERE">FROM_START</field>
            <value name="LIST">
              <block id="vkLaIgacKByTscPxYWHZ" type="variables_get">
                <field id="hGFWOEdgNlNIWIYtCKRd" name="VAR" variabletype="">xs</field>
              </block>
            </value>
            <value name="AT">
              <block id="cMWpGfZcJJUaCghpzKzv" type="math_number">
                <field name="NUM">1</field>
              </block>
            </value>
            <value name="TO">
              <block id="uVOetjnvkrLCucmcHnNt" type="math_number">
                <field name="NUM">2</field>
              </block>
            </value>
          </block>
        </next>
      </block>
    </next>
  </block>
</xml>
)xml"},
    // Counting down, "TO" is the end plus 1.
    {"NegativeStepRange",
     "for i in 5 ..< 0 by -2 { }",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="fRGmhRrGasAqinwimmLN" type="">i</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="controls_for" x="20" y="20">
    <field name="VAR">i</field>
    <value name="FROM">
      <block id="NHZuerRSDUQeyKCTQQvu" type="math_number">
        <field name="NUM">5</field>
      </block>
    </value>
    <value name="TO">
      <block id="cMWpGfZcJJUaCghpzKzv" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <value name="BY">
      <block id="ahoObXdfdfaBiDmnsRUK" type="math_single">
        <field name="OP">NEG</field>
        <value name="NUM">
          <block id="IQIqLUlbYuhfrJlBThJB" type="math_number">
            <field name="NUM">2</field>
          </block>
        </value>
      </block>
    </value>
    <statement name="DO"/>
  </block>
</xml>
)xml"},
    // Blockly would count down from 0 to -1 when `n` is 0.
    {"RangeThatMayBeEmptyIsGuarded",
     "n = 2\n"
     "for i in 0 ..< n { }",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="RuBlnwjsFhVPSAgjanzA" type="">n</variable>
    <variable id="fRGmhRrGasAqinwimmLN" type="">i</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="RuBlnwjsFhVPSAgjanzA" name="VAR" variabletype="">n</field>
    <value name="VALUE">
      <block id="abWRAScHiwORpgaDklIw" type="math_number">
        <field name="NUM">2</field>
      </block>
    </value>
    <next>
      <block id="hvDeslNfCuuIYouwjLxO" type="controls_if">
        <value name="IF0">
          <block id="pddEDINorMRQEJBNyCLy" type="logic_compare">
            <field name="OP">LT</field>
            <value name="A">
              <block id="qsRTwgqbrEjLsLBrWqeT" type="math_number">
                <field name="NUM">0</field>
              </block>
            </value>
            <value name="B">
              <block id="ZSrodKPMSqvuYQBznbnp" type="variables_get">
                <field id="RuBlnwjsFhVPSAgjanzA" name="VAR" variabletype="">n</field>
              </block>
            </value>
          </block>
        </value>
        <statement name="DO0">
          <block id="VAfcledPaqpbDjiBdGRy" type="controls_for">
            <field name="VAR">i</field>
            <value name="FROM">
              <block id="lYThdrFtMYvOXvlhaVmF" type="math_number">
                <field name="NUM">0</field>
              </block>
            </value>
            <value name="TO">
              <block id="vuvWUmWzAGHITVDeRqxs" type="math_arithmetic">
                <field name="OP">MINUS</field>
                <value name="A">
                  <block id="TbJmUlzPMamHnZWKgcEo" type="variables_get">
                    <field id="RuBlnwjsFhVPSAgjanzA" name="VAR" variabletype="">n</field>
                  </block>
                </value>
                <value name="B">
                  <block id="cMWpGfZcJJUaCghpzKzv" type="math_number">
                    <field name="NUM">1</field>
                  </block>
                </value>
              </block>
            </value>
            <value name="BY">
              <block id="FhhtUAOgyYXVwYzZqzPa" type="math_number">
                <field name="NUM">1</field>
              </block>
            </value>
            <statement name="DO"/>
          </block>
        </statement>
      </block>
    </next>
  </block>
</xml>
)xml"},
    // JavaScript's forms; an integral float divides by 1 to stay a float.
    {"NumbersInBlocklysForm",
     "x = 2.0\n"
     "y = 0.5\n"
     "z = 10000000000000000.0\n"
     "w = 0.0000001",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="oqrjsjQyuiKmLyOOMQyb" type="">x</variable>
    <variable id="hRiyRNhNiKvUpILsyOsy" type="">y</variable>
    <variable id="SioSynesdeaeVqiyRSMQ" type="">z</variable>
    <variable id="qkjGvGMfuUEXdCUSNkFK" type="">w</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="oqrjsjQyuiKmLyOOMQyb" name="VAR" variabletype="">x</field>
    <value name="VALUE">
      <block id="abWRAScHiwORpgaDklIw" type="math_arithmetic">
        <field name="OP">DIVIDE</field>
        <value name="A">
          <block id="cMWpGfZcJJUaCghpzKzv" type="math_number">
            <field name="NUM">2</field>
          </block>
        </value>
        <value name="B">
          <block id="vuvWUmWzAGHITVDeRqxs" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
      </block>
    </value>
    <next>
      <block id="VAfcledPaqpbDjiBdGRy" type="variables_set">
        <field id="hRiyRNhNiKvUpILsyOsy" name="VAR" variabletype="">y</field>
        <value name="VALUE">
          <block id="VcsJciLSSUGaPIwBPDvH" type="math_number">
            <field name="NUM">0.5</field>
          </block>
        </value>
        <next>
          <block id="eufHEgKJpYvPBeKBXJZa" type="variables_set">
            <field id="SioSynesdeaeVqiyRSMQ" name="VAR" variabletype="">z</field>
            <value name="VALUE">
              <block id="IBasnNlzYtkmYBApSpeg" type="math_arithmetic">
                <field name="OP">DIVIDE</field>
                <value name="A">
                  <block id="FhhtUAOgyYXVwYzZqzPa" type="math_number">
                    <field name="NUM">10000000000000000</field>
                  </block>
                </value>
                <value name="B">
                  <block id="pddEDINorMRQEJBNyCLy" type="math_number">
                    <field name="NUM">1</field>
                  </block>
                </value>
              </block>
            </value>
            <next>
              <block id="phWfglSxotOGMgMOxWRg" type="variables_set">
                <field id="qkjGvGMfuUEXdCUSNkFK" name="VAR" variabletype="">w</field>
                <value name="VALUE">
                  <block id="wpciBAeFECujlQOihlye" type="math_number">
                    <field name="NUM">1e-7</field>
                  </block>
                </value>
              </block>
            </next>
          </block>
        </next>
      </block>
    </next>
  </block>
</xml>
)xml"},
    // A function whose value a call uses is a procedure with a value; falling
    // off its end, or a bare return, gives nil.
    {"FunctionWhoseValueIsUsedReturnsNil",
     "func f(x) {\n"
     "  if x { return }\n"
     "  println(x)\n"
     "}\n"
     "y = f(1)",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="oqrjsjQyuiKmLyOOMQyb" type="">x</variable>
    <variable id="hRiyRNhNiKvUpILsyOsy" type="">y</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="procedures_defreturn" x="20" y="20">
    <mutation>
      <arg name="x" varid="oqrjsjQyuiKmLyOOMQyb"/>
    </mutation>
    <field name="NAME">f</field>
    <statement name="STACK">
      <block id="uZUxYfZIFdTxPnHYzEDs" type="controls_if">
        <value name="IF0">
          <block id="vcqbMtmRsvqykBkitsUz" type="variables_get">
            <field id="oqrjsjQyuiKmLyOOMQyb" name="VAR" variabletype="">x</field>
          </block>
        </value>
        <statement name="DO0">
          <block id="lYThdrFtMYvOXvlhaVmF" type="procedures_ifreturn">
            <mutation value="1"/>
            <value name="CONDITION">
              <block id="cMWpGfZcJJUaCghpzKzv" type="logic_boolean">
                <field name="BOOL">TRUE</field>
              </block>
            </value>
            <value name="VALUE">
              <block id="vuvWUmWzAGHITVDeRqxs" type="logic_null"/>
            </value>
          </block>
        </statement>
        <next>
          <block id="GrWqdUYyewquXmhZzmST" type="text_print">
            <value name="TEXT">
              <block id="eHNExcmKioQBLMSQrXTf" type="variables_get">
                <field id="oqrjsjQyuiKmLyOOMQyb" name="VAR" variabletype="">x</field>
              </block>
            </value>
          </block>
        </next>
      </block>
    </statement>
    <value name="RETURN">
      <block id="FhhtUAOgyYXVwYzZqzPa" type="logic_null"/>
    </value>
  </block>
  <block id="rMkDlkMDFlQqRNpIJEhc" type="variables_set" x="20" y="240">
    <field id="hRiyRNhNiKvUpILsyOsy" name="VAR" variabletype="">y</field>
    <value name="VALUE">
      <block id="ebPDDopgODnelCcVgESy" type="procedures_callreturn">
        <mutation name="f">
          <arg id="oqrjsjQyuiKmLyOOMQyb" name="x"/>
        </mutation>
        <value name="ARG0">
          <block id="xAosJMBUpcXYkbiDpkmN" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
      </block>
    </value>
  </block>
</xml>
)xml"},
    {"OperatorsAreBlocklysOwnValues",
     "a = 1\n"
     "b = !(1 < 2) and 1 != 3 or 1 >= -a\n"
     "c = b ? a ^ 2 : a - 1",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="RmNXIuhqUfttoArrPmHb" type="">a</variable>
    <variable id="dwPeWjyCzaHwdakUBfDW" type="">b</variable>
    <variable id="rBlOYigoZSlhIdRxnLKC" type="">c</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="RmNXIuhqUfttoArrPmHb" name="VAR" variabletype="">a</field>
    <value name="VALUE">
      <block id="abWRAScHiwORpgaDklIw" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="VAfcledPaqpbDjiBdGRy" type="variables_set">
        <field id="dwPeWjyCzaHwdakUBfDW" name="VAR" variabletype="">b</field>
        <value name="VALUE">
          <block id="VcsJciLSSUGaPIwBPDvH" type="logic_operation">
            <field name="OP">OR</field>
            <value name="A">
              <block id="pqfAjFLbGDpCuNSzNGJe" type="logic_operation">
                <field name="OP">AND</field>
                <value name="A">
                  <block id="fzSohkGysXhYkaTlywkv" type="logic_negate">
                    <value name="BOOL">
                      <block id="MPUEBaNzSUDyOeEyXHzB" type="logic_compare">
                        <field name="OP">LT</field>
                        <value name="A">
                          <block id="qbbpOBIneDEgMWOOiVhx" type="math_number">
                            <field name="NUM">1</field>
                          </block>
                        </value>
                        <value name="B">
                          <block id="tfuAwMkemkBZdUrHjTyl" type="math_number">
                            <field name="NUM">2</field>
                          </block>
                        </value>
                      </block>
                    </value>
                  </block>
                </value>
                <value name="B">
                  <block id="wqHPxoyTTStXkxBcWOBq" type="logic_compare">
                    <field name="OP">NEQ</field>
                    <value name="A">
                      <block id="shCLCWVwAMqwsytmkyFQ" type="math_number">
                        <field name="NUM">1</field>
                      </block>
                    </value>
                    <value name="B">
                      <block id="bXiumgGuwyBIHljoDsBz" type="math_number">
                        <field name="NUM">3</field>
                      </block>
                    </value>
                  </block>
                </value>
              </block>
            </value>
            <value name="B">
              <block id="cnsgnRjiIOtuoeyaGjQA" type="logic_compare">
                <field name="OP">GTE</field>
                <value name="A">
                  <block id="SyUXNTkVVPovZUNeDUBL" type="math_number">
                    <field name="NUM">1</field>
                  </block>
                </value>
                <value name="B">
                  <block id="AZDKhtItSisWEfaASDry" type="math_single">
                    <field name="OP">NEG</field>
                    <value name="NUM">
                      <block id="FhORPgfRGdeeSFjmEaIo" type="variables_get">
                        <field id="RmNXIuhqUfttoArrPmHb" name="VAR" variabletype="">a</field>
                      </block>
                    </value>
                  </block>
                </value>
              </block>
            </value>
          </block>
        </value>
        <next>
          <block id="eufHEgKJpYvPBeKBXJZa" type="variables_set">
            <field id="rBlOYigoZSlhIdRxnLKC" name="VAR" variabletype="">c</field>
            <value name="VALUE">
              <block id="IBasnNlzYtkmYBApSpeg" type="logic_ternary">
                <value name="IF">
                  <block id="XfesMzLirhJGMJEtCOEE" type="variables_get">
                    <field id="dwPeWjyCzaHwdakUBfDW" name="VAR" variabletype="">b</field>
                  </block>
                </value>
                <value name="THEN">
                  <block id="cneEnwaXbIyTkkSwoTMp" type="math_arithmetic">
                    <field name="OP">POWER</field>
                    <value name="A">
                      <block id="uVOetjnvkrLCucmcHnNt" type="variables_get">
                        <field id="RmNXIuhqUfttoArrPmHb" name="VAR" variabletype="">a</field>
                      </block>
                    </value>
                    <value name="B">
                      <block id="tfEkntwhYKLRncTaYImP" type="math_number">
                        <field name="NUM">2</field>
                      </block>
                    </value>
                  </block>
                </value>
                <value name="ELSE">
                  <block id="ZprDMChNHLnWaNnPsYvq" type="math_arithmetic">
                    <field name="OP">MINUS</field>
                    <value name="A">
                      <block id="UtGpvygoEcstemQVgrPp" type="variables_get">
                        <field id="RmNXIuhqUfttoArrPmHb" name="VAR" variabletype="">a</field>
                      </block>
                    </value>
                    <value name="B">
                      <block id="iTLJvfgexIqoePjQbXOG" type="math_number">
                        <field name="NUM">1</field>
                      </block>
                    </value>
                  </block>
                </value>
              </block>
            </value>
          </block>
        </next>
      </block>
    </next>
  </block>
</xml>
)xml"},
    {"ElifNestsInElse",
     "a = true\n"
     "b = false\n"
     "if a { } elif b { } else { println(#[a]) }",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="RmNXIuhqUfttoArrPmHb" type="">a</variable>
    <variable id="dwPeWjyCzaHwdakUBfDW" type="">b</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="variables_set" x="20" y="20">
    <field id="RmNXIuhqUfttoArrPmHb" name="VAR" variabletype="">a</field>
    <value name="VALUE">
      <block id="abWRAScHiwORpgaDklIw" type="logic_boolean">
        <field name="BOOL">TRUE</field>
      </block>
    </value>
    <next>
      <block id="VAfcledPaqpbDjiBdGRy" type="variables_set">
        <field id="dwPeWjyCzaHwdakUBfDW" name="VAR" variabletype="">b</field>
        <value name="VALUE">
          <block id="VcsJciLSSUGaPIwBPDvH" type="logic_boolean">
            <field name="BOOL">FALSE</field>
          </block>
        </value>
        <next>
          <block id="eufHEgKJpYvPBeKBXJZa" type="controls_if">
            <mutation else="1" elseif="0"/>
            <value name="IF0">
              <block id="HLEZjQoIWHMVbDCkaYHt" type="variables_get">
                <field id="RmNXIuhqUfttoArrPmHb" name="VAR" variabletype="">a</field>
              </block>
            </value>
            <statement name="DO0"/>
            <statement name="ELSE">
              <block id="qEAsNikkrIVQiIwSdWCJ" type="controls_if">
                <mutation else="1" elseif="0"/>
                <value name="IF0">
                  <block id="HYbBJIGubpnwDiBIFQCa" type="variables_get">
                    <field id="dwPeWjyCzaHwdakUBfDW" name="VAR" variabletype="">b</field>
                  </block>
                </value>
                <statement name="DO0"/>
                <statement name="ELSE">
                  <block id="NNeQvPzzpYYrnUmjhxID" type="text_print">
                    <value name="TEXT">
                      <block id="btIIWEVAGyCJikBEHZdo" type="lists_length">
                        <value name="VALUE">
                          <block id="ayeuTsMeJWyuRztEKrfA" type="lists_create_with">
                            <mutation items="1"/>
                            <value name="ADD0">
                              <block id="zQKxDuLkpBcHhvbYGYzl" type="variables_get">
                                <field id="RmNXIuhqUfttoArrPmHb" name="VAR" variabletype="">a</field>
                              </block>
                            </value>
                          </block>
                        </value>
                      </block>
                    </value>
                  </block>
                </statement>
              </block>
            </statement>
          </block>
        </next>
      </block>
    </next>
  </block>
</xml>
)xml"},
    {"LoopsWithBreakAndContinue",
     "while true { break }\n"
     "for v in [1, nil] { continue }",
     R"xml(<?xml version="1.0" ?>
<xml xmlns="http://www.w3.org/1999/xhtml">
  <variables>
    <variable id="xEejAKhGbbgYggUMFfCE" type="">v</variable>
  </variables>
  <block id="ZddaFSOdYKVJbDITkBDj" type="controls_whileUntil" x="20" y="20">
    <field name="MODE">WHILE</field>
    <value name="BOOL">
      <block id="zMUuvaMvyjhULJWHkJqU" type="logic_boolean">
        <field name="BOOL">TRUE</field>
      </block>
    </value>
    <statement name="DO">
      <block id="LIMxpiTogdTeBoOLoAbQ" type="controls_flow_statements">
        <field name="FLOW">BREAK</field>
      </block>
    </statement>
    <next>
      <block id="VAfcledPaqpbDjiBdGRy" type="controls_forEach">
        <field name="VAR">v</field>
        <value name="LIST">
          <block id="lYThdrFtMYvOXvlhaVmF" type="lists_create_with">
            <mutation items="2"/>
            <value name="ADD0">
              <block id="tfuAwMkemkBZdUrHjTyl" type="math_number">
                <field name="NUM">1</field>
              </block>
            </value>
            <value name="ADD1">
              <block id="vbJOrkcPvfKTbbNMGeJq" type="logic_null"/>
            </value>
          </block>
        </value>
        <statement name="DO">
          <block id="dzofeXkeUuNcqNVIBkrr" type="controls_flow_statements">
            <field name="FLOW">CONTINUE</field>
          </block>
        </statement>
      </block>
    </next>
  </block>
</xml>
)xml"},
};

// The comparison is of whole documents, so a change to layout, ids or vertical spacing shows up in
// many rows at once, while a change to one translation shows up in the rows that use it. Reading
// which names fail together is a quick way to tell the two apart.
TEST(BlocklyDocument, Table) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all rows that differ. An
    // orvel::Error is another matter: document() does not catch it, so a row whose program fails
    // to translate ends the test there and the rows after it are not compared.
    for (const DocumentCase &c : kDocuments) EXPECT_EQ(document(c.source), c.document) << c.name;
}

// ---- range loops, read back as text ------------------------------------------

// An element of a printed document: its tag, attributes, text and
// children, read from the document's one-element-per-line layout.
struct Element {
    // The text is what stands between a start tag and its end tag on one line, such as 9 in the
    // NUM field of a number. It is empty for an element that holds other elements. Entities are
    // kept as printed, so a text of "a & b" is stored here as "a &amp; b".
    std::string tag, text;
    // Keyed by attribute name, so the order in which a tag lists its attributes is lost here. That
    // order is checked by the exact documents in kDocuments, and the range tests that read this
    // tree do not depend on it.
    std::map<std::string, std::string> attributes;
    // Nested elements in document order, held by value, so copying an Element copies the whole
    // subtree. The order matters to loop_of, which takes the last child of the root as the start
    // of the main chain.
    std::vector<Element> children;

    // Finds a direct child by tag and, when a name is given, by its "name" attribute as well.
    // child("value", "TO") picks the TO input out of a loop's FROM, TO and BY, while child("next")
    // needs no name. The pointer refers into this element's own vector, so it holds for as long as
    // the element lives and its children are not changed.
    const Element *child(const std::string &tag_name, const std::string &name = {}) const {
        // The first match wins, and deeper levels are not searched. That keeps a loop's own inputs
        // apart from those of blocks nested inside it: an addition in the TO input has values A
        // and B of its own, which a search from the loop does not see. The count() test comes
        // before at(), so a child without a name is passed over and does not throw.
        for (const Element &c : children)
            if (c.tag == tag_name && (name.empty() || c.attributes.count("name") && c.attributes.at("name") == name))
                return &c;
        // Absence is an ordinary answer here: loop_of stops walking a chain when there is no
        // "next", and text_of shows a missing input as "?". A caller that needs the child has to
        // test the pointer before using it.
        return nullptr;
    }
};

// Rebuilds the tree from the printed lines with a stack of the elements still open. A start tag
// adds a child to the innermost open element and an end tag closes that element. This is no
// general XML reader: it relies on one element or tag per line and on balanced tags, which is how
// the printer lays a document out. The result is a copy of the top element, so it does not depend
// on the locals here.
Element parse(const std::string &doc) {
    // The groups are the indentation, the slash of an end tag, the tag name, the attributes, the
    // slash of a self-closing tag, and the text before an end tag on the same line. For <field
    // name="NUM">9</field> the third group is field and the sixth is 9. The indentation is matched
    // but not used, because nesting is taken from the tags; in deep chains the indentation stops
    // growing and could not tell the levels apart. Both expressions are static so that they are
    // compiled once, not per document.
    static const std::regex line(R"re(^( *)<(/?)(\w+)((?: \w+="[^"]*")*)(/?)>(?:([^<]*)</\w+>)?$)re");
    // Takes the attribute group apart one pair at a time. The line expression has already checked
    // the form of the whole group, but a repeated group in a regular expression keeps its last
    // repetition alone, so the single pairs have to be searched for again.
    static const std::regex attribute(R"re((\w+)="([^"]*)")re");
    // A holder above the document's own top element. With it the <xml> line is handled like the
    // others, as a child of whatever is open, and needs no special case.
    Element root;
    // The path from the holder down to the innermost open element. The pointers go into vectors
    // that grow, which works because new children are added to the last element of the path alone.
    // Growing that vector can move its earlier children, but those are closed and no longer on the
    // path. Adding a child to an element further up while deeper ones are open would leave
    // dangling pointers here.
    std::vector<Element *> open{&root};
    std::istringstream lines(doc);
    std::string text;
    // Taken off before the loop, so that the loop deals with elements alone. The first line is
    // dropped without a look at it, so a document passed in here must start with the declaration;
    // otherwise its top element would be lost.
    std::getline(lines, text);  // the declaration
    // One line is one step, and the same string is reused for each. The match results below point
    // into that string, so whatever is needed from them has to be copied out before the next line
    // is read.
    while (std::getline(lines, text)) {
        std::smatch m;
        // A line of another shape adds nothing to the tree and leaves the path as it is. The names
        // in the expression are made of letters, digits and underscores, so a tag with a hyphen or
        // a colon in a name would be passed over here; extend the expression before printing such
        // names.
        if (!std::regex_match(text, m, line)) continue;
        // End tags standing on a line of their own, such as </next>. This has to be settled before
        // an Element is made, because the expression matches these lines as well and they would
        // otherwise enter the tree as children. The tag name is not compared with the one being
        // closed; the nesting is taken on trust from the printer.
        if (m[2] == "/") {
            // After the last line, </xml>, the path is back to the holder alone. An <xml .../>
            // without content does not get this far: it closes itself and was not put on the path.
            open.pop_back();
            continue;
        }
        // Filled completely before it is stored, since storing makes a copy and later changes to
        // this local would not reach the tree. Children are added afterwards through a pointer to
        // the stored copy.
        Element e;
        e.tag = m[3];
        // A string of its own because the iterator in the loop below refers to the characters it
        // is given. Passing it iterators of a temporary made from the match would leave it reading
        // memory that is already gone.
        std::string attrs = m[4];
        // A default-constructed iterator marks the end of the matches, so a tag without attributes
        // leaves the map empty. For <arg name="x" varid="..."/> the loop runs twice and stores the
        // name and the variable's id.
        for (auto it = std::sregex_iterator(attrs.begin(), attrs.end(), attribute); it != std::sregex_iterator(); ++it)
            e.attributes[(*it)[1]] = (*it)[2];
        // A group that took no part in the match converts to an empty string, so start tags and
        // self-closing tags get an empty text without a separate test.
        e.text = m[6];
        // This can move the earlier children of the innermost open element, as the vector may have
        // to grow. Those are complete by now and nothing on the path points at them, so the order
        // of steps matters: store first, then take the address.
        open.back()->children.push_back(e);
        // An element is complete on its line if it closes itself, as <statement name="DO"/> does,
        // or if its end tag follows on the same line. The second test asks whether the group
        // matched, not whether it has characters, because <field name="TEXT"></field> has an empty
        // text and is closed all the same. Treating it as open would hang its following siblings
        // below it.
        bool closed = m[5] == "/" || m[6].matched;
        // The address is that of the copy in the tree, not of the local, which ends with this pass
        // of the loop. Lines that follow become children of this element until its end tag takes
        // it off the path.
        if (!closed) open.push_back(&open.back()->children.back());
    }
    // The <xml> element, copied out of the holder. at() throws when no element was read at all, so
    // an empty or unreadable document fails the test here and does not reach the callers as an
    // empty tree.
    return root.children.at(0);
}

// A value block as an expression, a statement block as a line of text.
std::string text_of(const Element &block) {
    // The operators that the range loops below give rise to: the comparisons of the guards and the
    // sums in their ends. Arithmetic and comparison blocks share the table, as no code means two
    // things. A lookup of a code not listed here, such as MULTIPLY or EQ, throws and fails the
    // test, so a new loop case with another operator needs an entry first.
    static const std::map<std::string, std::string> ops{{"ADD", "+"}, {"MINUS", "-"}, {"LT", "<"},
                                                        {"LTE", "<="}, {"GT", ">"},   {"GTE", ">="}};
    // The text of one of the block's own fields, or "?" when it has none of that name. A missing
    // field then shows up in the compared text, as in "for ? from 0 to 9 by 1", and the mismatch
    // says which part is absent.
    auto field = [&](const std::string &name) {
        // Reads the name with at(), so a field element without a name throws. The fields of nested
        // blocks are not direct children and are not mistaken for this block's own.
        for (const Element &c : block.children)
            if (c.tag == "field" && c.attributes.at("name") == name) return c.text;
        // Spelled as a std::string because the lambda's return type is deduced from both of its
        // returns and they have to agree; a bare literal here would not compile beside the text
        // returned above.
        return std::string("?");
    };
    // The expression plugged into one of the block's inputs, found by calling text_of again for
    // the block inside it. The recursion ends at numbers and variables, which have fields but no
    // inputs.
    auto input = [&](const std::string &name) {
        // Inputs that hold an expression are "value" elements and inputs that hold statements are
        // "statement" elements, so the tag is part of the search; the body of a guard is looked up
        // separately further down.
        const Element *v = block.child("value", name);
        // An input holds one block, so the first child is the whole expression. A value element
        // that is absent or has nothing in it gives "?", for the same reason as a missing field.
        return v && !v->children.empty() ? text_of(v->children[0]) : std::string("?");
    };
    // Throws when the element has no type, which catches a call with a <value> or <next> wrapper
    // in place of the block inside it. Such wrappers have to be unwrapped by the caller, as
    // input() and loop_of do.
    const std::string &type = block.attributes.at("type");
    // The number as the document spells it, with no conversion, so that "1" and "1.0" would be
    // told apart in the comparison.
    if (type == "math_number") return field("NUM");
    if (type == "variables_get") return field("VAR");
    // Printed without brackets, so a step of -2, which is a negation block around the number 2,
    // reads "-2". The operator field is not looked at, so programs given to loop_of have to keep
    // to negation among the blocks of this type.
    if (type == "math_single") return "-" + input("NUM");
    // The brackets show the nesting of the blocks, which plain operators would hide. An end of n +
    // 1 that is then lowered by 1 reads "((n + 1) - 1)": the subtraction is the outer block and
    // the written end is kept whole inside its A input.
    if (type == "math_arithmetic" || type == "logic_compare")
        return "(" + input("A") + " " + ops.at(field("OP")) + " " + input("B") + ")";
    // The three inputs decide which values the loop visits, and they are what the range tests are
    // about. The body is left out of the line; the loops in those tests have empty ones.
    if (type == "controls_for")
        return "for " + field("VAR") + " from " + input("FROM") + " to " + input("TO") + " by " + input("BY");
    // Reads an if block as the guard around a range loop: its condition, then the first statement
    // of its body. Branches beyond the first are not shown.
    if (type == "controls_if") {
        // Needs a DO0 statement to be there, since the pointer is used without a test. The guard
        // has one, because the loop itself is its body, as the RangeThatMayBeEmptyIsGuarded
        // document shows.
        const Element *body = block.child("statement", "DO0");
        // The first block of the body is the loop, so n = 3 with 0 ..< n gives "if (0 < n): "
        // followed by "for i from 0 to (n - 1) by 1". An empty body makes at() throw. Statements
        // chained after the first would not appear in the text.
        return "if " + input("IF0") + ": " + text_of(body->children.at(0));
    }
    // Other kinds are given by their type name. If a program ends in something that is neither a
    // loop nor its guard, the failed comparison then names the block that was found.
    return type;
}

// The last statement of a program's main chain as text; Blockly's loop
// counts from "FROM" to "TO" inclusive, upwards when "FROM" is at most "TO"
// and downwards otherwise.
std::string loop_of(const std::string &source) {
    // Kept in a local because the pointer below walks through this tree; taking it from a
    // temporary would leave it dangling after the first statement. An error in the translation
    // passes through and fails the calling test.
    Element xml = parse(document(source));
    // The children of the root are the variable list, then the definitions, then the head of the
    // main chain, so the last one is where the chain starts. From there each "next" holds one
    // block, the following statement. For "n = 3" and a loop, this begins at the assignment and
    // moves one step to the loop or its guard. The program must have at least one statement that
    // prints a block, and its main code must not consist of definitions alone.
    const Element *last = &xml.children.back();
    while (const Element *next = last->child("next")) last = &next->children.at(0);
    // Gives the final statement alone, so assignments in front of a loop, which are there to make
    // n a variable, do not appear in the expected text.
    return text_of(*last);
}

// "TO" is the written end of an inclusive range and the end less the
// step's sign otherwise; a range whose emptiness is not known is guarded,
// since Blockly would count an empty range the other way.
TEST(BlocklyDocument, RangeLoopsCountToTheLastValueOfTheRange) {
    // A local table, since its expectations are lines of text_of and not documents. With literal
    // ends and step the range can be worked out: 10 ..< 0 by -3 visits 10, 7, 4 and 1, so it gets
    // the end 0 + 1 = 1 and no guard. 1 .. 5 by -1 is known to be empty, and its guard 1 >= 5 is
    // false; bare, Blockly's loop would run from 1 up to 5. The comparison follows the step's
    // direction and drops the equals sign for an exclusive range.
    struct Case {
        // The loop has to be the last statement, as loop_of reads no other. Rows that start with n
        // = 3 do so to have an end or a start that is a variable, which is what brings the guard
        // in.
        const char *source;
        // The exact text, brackets included. It also pins that ends are not simplified: 0 ..< n +
        // 1 counts to "((n + 1) - 1)", not to "n". A step of 0 - 2 stays "(0 - 2)" in the loop,
        // while the guard n >= 0 shows that its sign was still found to be negative.
        const char *loop;
    } cases[] = {
        {"for i in 1 .. 5 { }", "for i from 1 to 5 by 1"},
        {"for i in 1 ..< 5 { }", "for i from 1 to 4 by 1"},
        {"for i in range(10) { }", "for i from 0 to 9 by 1"},
        {"for i in 0 .. 10 by 5 { }", "for i from 0 to 10 by 5"},
        {"for i in 5 .. 1 by -2 { }", "for i from 5 to 1 by -2"},
        {"for i in 10 ..< 0 by -3 { }", "for i from 10 to 1 by -3"},
        {"for i in 1 .. 5 by -1 { }", "if (1 >= 5): for i from 1 to 5 by -1"},
        {"n = 3\nfor i in 1 .. n { }", "if (1 <= n): for i from 1 to n by 1"},
        {"n = 3\nfor i in 0 .. n by 2 { }", "if (0 <= n): for i from 0 to n by 2"},
        {"n = 3\nfor i in 0 ..< n { }", "if (0 < n): for i from 0 to (n - 1) by 1"},
        {"n = 3\nfor i in 0 ..< n + 1 { }", "if (0 < (n + 1)): for i from 0 to ((n + 1) - 1) by 1"},
        {"n = 3\nfor i in n .. 0 by -1 { }", "if (n >= 0): for i from n to 0 by -1"},
        {"n = 3\nfor i in n ..< 0 by -1 { }", "if (n > 0): for i from n to 1 by -1"},
        {"n = 3\nfor i in n .. 0 by 0 - 2 { }", "if (n >= 0): for i from n to 0 by (0 - 2)"},
    };
    // The source is printed on a mismatch, as these rows have no names. The loop goes on after a
    // mismatch, so a change in the rule for guards shows its effect on the whole table in one run.
    for (const Case &c : cases) EXPECT_EQ(loop_of(c.source), c.loop) << c.source;
}

// A chain nests two levels per statement. Past the level where indentation
// stops growing every further statement adds the same bytes, so the
// document grows linearly with the program (2,000 assignments once printed
// 80 MB).
TEST(BlocklyDocument, ChainDocumentsGrowLinearly) {
    // The length of the document for a program of that many equal assignments. Equal statements
    // are what makes an exact comparison possible: they have the same text and ids of the same
    // length, and chained blocks carry no position, so two of them can differ in size by their
    // indentation alone.
    auto size = [](int statements) {
        std::string source;
        // One statement to a line, and no definitions, so the program becomes a single chain under
        // one root block. That is the deepest nesting a given number of statements can reach.
        for (int i = 0; i < statements; ++i) source += "x = 1\n";
        return document(source).size();
    };
    // The smallest program has to be long enough that indentation has already stopped growing
    // within it. Otherwise the first difference would include some shallower, shorter statements
    // and the exact equality below would not hold.
    size_t a = size(1000), b = size(2000), c = size(4000);
    // With k bytes per further statement the differences are 2000k and 1000k, which gives a factor
    // of exactly 2 whatever the fixed part of the document is. Growth with the square of the
    // length would give 4000² - 2000² = 12 million against 2000² - 1000² = 3 million, a factor of
    // 4. A single byte of drift per statement is enough to fail this.
    EXPECT_EQ(c - b, 2 * (b - a));
    // The equality above holds for a large k just as well, so this bounds the size itself:
    // 8,000,000 bytes for 4000 statements, or under 2000 bytes a statement on average. Raising the
    // level at which indentation stops growing raises k and can break this line while the one
    // before it still passes.
    EXPECT_LT(c, size_t(4000) * 2000);
}

// Every block and every variable gets an id of 20 letters of its own, the
// same in every run; another compile name gives other ids.
TEST(BlocklyDocument, IdsAreTheSameInEveryRun) {
    // Small, but with ids in several roles: a global, a parameter, a definition, a call that
    // repeats the parameter's id, and a print whose values are joined. The variable x is read
    // twice in one statement, so two blocks with the same content must still get different ids.
    const char *source = "x = 1\nfunc f(a) { return a }\nprintln(f(x), x)";
    // Two translations in one process, each with a parser of its own. A counter or a random source
    // kept between calls would make the second differ from the first. Sameness from one process to
    // the next is covered by the ids written out in kDocuments.
    std::string first = document(source), second = document(source);
    EXPECT_EQ(first, second);
    // Used directly here because document() gives no way to choose the name: it parses without one
    // and passes an empty one to dump.
    orvel::Parser parser;
    // The name goes to the parser and to dump alike. The tree is a temporary that lives to the end
    // of this full expression, so its root is still there while dump runs; what is kept is the
    // returned string.
    std::string elsewhere = orvel::codegen::blockly::dump(parser.parse(source, "other.ov").root, "other.ov");
    // A single different id would satisfy this line. The comparison that follows limits the
    // difference from the other side.
    EXPECT_NE(elsewhere, first);
    // The documents differ in their ids alone.
    static const std::regex any_id("\\b(id|varid)=\"[A-Za-z]{20}\"");
    // Blanking the ids while keeping the attribute names leaves structure, fields, positions and
    // texts to be compared. Just values of exactly 20 letters are blanked, so an id in another
    // form stays in both strings and, if it differs between them, fails the comparison. It also
    // covers the varid of a parameter, which refers to a variable from inside a definition.
    EXPECT_EQ(std::regex_replace(elsewhere, any_id, "$1=\"\""), std::regex_replace(first, any_id, "$1=\"\""));
    // Tied to the <block tag, so that ids of variables and the places that refer to them are not
    // counted. Those repeat by design: x is declared once and its id is used again by each block
    // that reads or sets it.
    static const std::regex block_id("<block id=\"([A-Za-z]{20})\"");
    // A set drops duplicates, so comparing its size with the plain count below shows whether two
    // blocks share an id.
    std::set<std::string> ids;
    size_t blocks = 0;
    // Walks the printed text and not a parsed tree, as nesting does not matter for uniqueness. The
    // iterator refers to the characters of the first document, which outlives the loop.
    for (auto it = std::sregex_iterator(first.begin(), first.end(), block_id); it != std::sregex_iterator(); ++it) {
        // The first group is the id without its quotes. Inserting one that is already there leaves
        // the set unchanged, while the counter still goes up.
        ids.insert((*it)[1].str());
        ++blocks;
    }
    // The assignment gives 2 blocks, the setter and its number. The function gives 2, the
    // definition and the parameter it returns. The print gives 6: the print block, the join, the
    // call with its argument x, the blank between the values, and the second x. That makes 10. An
    // id not made of 20 letters would not be matched and would lower the count, so this checks
    // their form as well.
    EXPECT_EQ(blocks, 10u);
    // Ten ids in the set for ten blocks means that no two are equal. The count is checked first
    // because this comparison alone would also hold if the expression matched nothing, with 0 on
    // both sides.
    EXPECT_EQ(ids.size(), blocks);
}

}  // namespace
