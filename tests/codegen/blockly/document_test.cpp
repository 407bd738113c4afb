// The exact documents of small programs, ids masked: the layout, the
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
using blockly_test::raw_document;

struct DocumentCase {
    const char *name;
    const char *source;
    const char *document;
};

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
    <variable id="#1" type="">x</variable>
  </variables>
  <block id="#2" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">x</field>
    <value name="VALUE">
      <block id="#3" type="math_number">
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
    <variable id="#1" type="">a</variable>
    <variable id="#2" type="">b</variable>
  </variables>
  <block id="#3" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">a</field>
    <value name="VALUE">
      <block id="#4" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="#5" type="variables_set">
        <field id="#2" name="VAR" variabletype="">b</field>
        <value name="VALUE">
          <block id="#6" type="math_number">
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
    <variable id="#1" type="">x</variable>
  </variables>
  <block id="#2" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">x</field>
    <value name="VALUE">
      <block id="#3" type="math_arithmetic">
        <field name="OP">ADD</field>
        <value name="A">
          <block id="#4" type="variables_get">
            <field id="#1" name="VAR" variabletype="">x</field>
          </block>
        </value>
        <value name="B">
          <block id="#5" type="math_number">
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
    <variable id="#1" type="">i</variable>
  </variables>
  <block id="#2" type="controls_for" x="20" y="20">
    <field name="VAR">i</field>
    <value name="FROM">
      <block id="#3" type="math_number">
        <field name="NUM">0</field>
      </block>
    </value>
    <value name="TO">
      <block id="#4" type="math_number">
        <field name="NUM">9</field>
      </block>
    </value>
    <value name="BY">
      <block id="#5" type="math_number">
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
    <variable id="#1" type="">i</variable>
  </variables>
  <block id="#2" type="controls_for" x="20" y="20">
    <field name="VAR">i</field>
    <value name="FROM">
      <block id="#3" type="math_number">
        <field name="NUM">0</field>
      </block>
    </value>
    <value name="TO">
      <block id="#4" type="math_number">
        <field name="NUM">10</field>
      </block>
    </value>
    <value name="BY">
      <block id="#5" type="math_number">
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
    <variable id="#1" type="">x</variable>
  </variables>
  <block id="#2" type="text_print" x="20" y="20">
    <value name="TEXT">
      <block id="#3" type="text_join">
        <mutation items="3"/>
        <value name="ADD0">
          <block id="#4" type="text">
            <field name="TEXT">a &amp; b</field>
          </block>
        </value>
        <value name="ADD1">
          <block id="#5" type="text">
            <field name="TEXT"> </field>
          </block>
        </value>
        <value name="ADD2">
          <block id="#6" type="text">
            <field name="TEXT">c &lt; d</field>
          </block>
        </value>
      </block>
    </value>
    <next>
      <block id="#7" type="variables_set">
        <field id="#1" name="VAR" variabletype="">x</field>
        <value name="VALUE">
          <block id="#8" type="math_number">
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
    <variable id="#1" type="">x</variable>
  </variables>
  <block id="#2" type="procedures_defreturn" x="20" y="20">
    <mutation>
      <arg name="x" varid="#1"/>
    </mutation>
    <field name="NAME">twice</field>
    <statement name="STACK"/>
    <value name="RETURN">
      <block id="#3" type="math_arithmetic">
        <field name="OP">MULTIPLY</field>
        <value name="A">
          <block id="#4" type="variables_get">
            <field id="#1" name="VAR" variabletype="">x</field>
          </block>
        </value>
        <value name="B">
          <block id="#5" type="math_number">
            <field name="NUM">2</field>
          </block>
        </value>
      </block>
    </value>
  </block>
  <block id="#6" type="procedures_defnoreturn" x="20" y="162">
    <field name="NAME">stop</field>
    <statement name="STACK">
      <block id="#7" type="text_print">
        <value name="TEXT">
          <block id="#8" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
        <next>
          <block id="#9" type="procedures_ifreturn">
            <mutation value="0"/>
            <value name="CONDITION">
              <block id="#10" type="logic_boolean">
                <field name="BOOL">TRUE</field>
              </block>
            </value>
          </block>
        </next>
      </block>
    </statement>
  </block>
  <block id="#11" type="procedures_defnoreturn" x="20" y="306">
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
    <variable id="#1" type="">a</variable>
    <variable id="#2" type="">b</variable>
  </variables>
  <block id="#3" type="procedures_defnoreturn" x="20" y="20">
    <field name="NAME">g</field>
    <statement name="STACK">
      <block id="#4" type="procedures_callnoreturn">
        <mutation name="h">
          <arg id="#1" name="a"/>
          <arg id="#2" name="b"/>
        </mutation>
        <value name="ARG0">
          <block id="#5" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
        <value name="ARG1">
          <block id="#6" type="math_number">
            <field name="NUM">2</field>
          </block>
        </value>
      </block>
    </statement>
  </block>
  <block id="#7" type="procedures_defnoreturn" x="20" y="182">
    <mutation>
      <arg name="a" varid="#1"/>
      <arg name="b" varid="#2"/>
    </mutation>
    <field name="NAME">h</field>
    <statement name="STACK">
      <block id="#8" type="text_print">
        <value name="TEXT">
          <block id="#9" type="variables_get">
            <field id="#1" name="VAR" variabletype="">a</field>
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
  <block id="#1" type="procedures_defnoreturn" x="20" y="20">
    <field name="NAME">f</field>
    <statement name="STACK"/>
  </block>
  <block id="#2" type="text_print" x="20" y="120">
    <value name="TEXT">
      <block id="#3" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="#4" type="text_print">
        <value name="TEXT">
          <block id="#5" type="math_number">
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
    <variable id="#1" type="">x</variable>
    <variable id="#2" type="">y</variable>
  </variables>
  <block id="#3" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">x</field>
    <value name="VALUE">
      <block id="#4" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="#5" type="variables_set">
        <field id="#2" name="VAR" variabletype="">y</field>
        <value name="VALUE">
          <block id="#6" type="variables_get">
            <field id="#1" name="VAR" variabletype="">x</field>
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
    <variable id="#1" type="">n</variable>
  </variables>
  <block id="#2" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">n</field>
    <value name="VALUE">
      <block id="#3" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="#4" type="text_print">
        <value name="TEXT">
          <block id="#5" type="text_join">
            <mutation items="3"/>
            <value name="ADD0">
              <block id="#6" type="text">
                <field name="TEXT">n = </field>
              </block>
            </value>
            <value name="ADD1">
              <block id="#7" type="variables_get">
                <field id="#1" name="VAR" variabletype="">n</field>
              </block>
            </value>
            <value name="ADD2">
              <block id="#8" type="text">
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
    <variable id="#1" type="">n</variable>
  </variables>
  <block id="#2" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">n</field>
    <value name="VALUE">
      <block id="#3" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="#4" type="text_print">
        <value name="TEXT">
          <block id="#5" type="text_join">
            <mutation items="2"/>
            <value name="ADD0">
              <block id="#6" type="text">
                <field name="TEXT">n = </field>
              </block>
            </value>
            <value name="ADD1">
              <block id="#7" type="text_join">
                <mutation items="1"/>
                <value name="ADD0">
                  <block id="#8" type="variables_get">
                    <field id="#1" name="VAR" variabletype="">n</field>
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
    <variable id="#1" type="">xs</variable>
    <variable id="#2" type="">i</variable>
  </variables>
  <block id="#3" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">xs</field>
    <value name="VALUE">
      <block id="#4" type="lists_create_with">
        <mutation items="2"/>
        <value name="ADD0">
          <block id="#5" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
        <value name="ADD1">
          <block id="#6" type="math_number">
            <field name="NUM">2</field>
          </block>
        </value>
      </block>
    </value>
    <next>
      <block id="#7" type="variables_set">
        <field id="#2" name="VAR" variabletype="">i</field>
        <value name="VALUE">
          <block id="#8" type="math_number">
            <field name="NUM">0</field>
          </block>
        </value>
        <next>
          <block id="#9" type="text_print">
            <value name="TEXT">
              <block id="#10" type="math_arithmetic">
                <field name="OP">ADD</field>
                <value name="A">
                  <block id="#11" type="lists_getIndex">
                    <mutation at="true" statement="false"/>
                    <field name="MODE">GET</field>
                    <field name="WHERE">FROM_START</field>
                    <value name="VALUE">
                      <block id="#12" type="variables_get">
                        <field id="#1" name="VAR" variabletype="">xs</field>
                      </block>
                    </value>
                    <value name="AT">
                      <block id="#13" type="math_number">
                        <field name="NUM">1</field>
                      </block>
                    </value>
                  </block>
                </value>
                <value name="B">
                  <block id="#14" type="lists_getIndex">
                    <mutation at="true" statement="false"/>
                    <field name="MODE">GET</field>
                    <field name="WHERE">FROM_START</field>
                    <value name="VALUE">
                      <block id="#15" type="variables_get">
                        <field id="#1" name="VAR" variabletype="">xs</field>
                      </block>
                    </value>
                    <value name="AT">
                      <block id="#16" type="math_arithmetic">
                        <field name="OP">ADD</field>
                        <value name="A">
                          <block id="#17" type="variables_get">
                            <field id="#2" name="VAR" variabletype="">i</field>
                          </block>
                        </value>
                        <value name="B">
                          <block id="#18" type="math_number">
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
    <variable id="#1" type="">xs</variable>
  </variables>
  <block id="#2" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">xs</field>
    <value name="VALUE">
      <block id="#3" type="lists_create_with">
        <mutation items="0"/>
      </block>
    </value>
    <next>
      <block id="#4" type="lists_setIndex">
        <mutation at="false"/>
        <field name="MODE">INSERT</field>
        <field name="WHERE">LAST</field>
        <value name="LIST">
          <block id="#5" type="variables_get">
            <field id="#1" name="VAR" variabletype="">xs</field>
          </block>
        </value>
        <value name="TO">
          <block id="#6" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
        <next>
          <block id="#7" type="lists_setIndex">
            <mutation at="true"/>
            <field name="MODE">SET</field>
            <field name="WHERE">FROM_START</field>
            <value name="LIST">
              <block id="#8" type="variables_get">
                <field id="#1" name="VAR" variabletype="">xs</field>
              </block>
            </value>
            <value name="AT">
              <block id="#9" type="math_number">
                <field name="NUM">1</field>
              </block>
            </value>
            <value name="TO">
              <block id="#10" type="math_number">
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
    <variable id="#1" type="">i</variable>
  </variables>
  <block id="#2" type="controls_for" x="20" y="20">
    <field name="VAR">i</field>
    <value name="FROM">
      <block id="#3" type="math_number">
        <field name="NUM">5</field>
      </block>
    </value>
    <value name="TO">
      <block id="#4" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <value name="BY">
      <block id="#5" type="math_single">
        <field name="OP">NEG</field>
        <value name="NUM">
          <block id="#6" type="math_number">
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
    <variable id="#1" type="">n</variable>
    <variable id="#2" type="">i</variable>
  </variables>
  <block id="#3" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">n</field>
    <value name="VALUE">
      <block id="#4" type="math_number">
        <field name="NUM">2</field>
      </block>
    </value>
    <next>
      <block id="#5" type="controls_if">
        <value name="IF0">
          <block id="#6" type="logic_compare">
            <field name="OP">LT</field>
            <value name="A">
              <block id="#7" type="math_number">
                <field name="NUM">0</field>
              </block>
            </value>
            <value name="B">
              <block id="#8" type="variables_get">
                <field id="#1" name="VAR" variabletype="">n</field>
              </block>
            </value>
          </block>
        </value>
        <statement name="DO0">
          <block id="#9" type="controls_for">
            <field name="VAR">i</field>
            <value name="FROM">
              <block id="#10" type="math_number">
                <field name="NUM">0</field>
              </block>
            </value>
            <value name="TO">
              <block id="#11" type="math_arithmetic">
                <field name="OP">MINUS</field>
                <value name="A">
                  <block id="#12" type="variables_get">
                    <field id="#1" name="VAR" variabletype="">n</field>
                  </block>
                </value>
                <value name="B">
                  <block id="#13" type="math_number">
                    <field name="NUM">1</field>
                  </block>
                </value>
              </block>
            </value>
            <value name="BY">
              <block id="#14" type="math_number">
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
    <variable id="#1" type="">x</variable>
    <variable id="#2" type="">y</variable>
    <variable id="#3" type="">z</variable>
    <variable id="#4" type="">w</variable>
  </variables>
  <block id="#5" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">x</field>
    <value name="VALUE">
      <block id="#6" type="math_arithmetic">
        <field name="OP">DIVIDE</field>
        <value name="A">
          <block id="#7" type="math_number">
            <field name="NUM">2</field>
          </block>
        </value>
        <value name="B">
          <block id="#8" type="math_number">
            <field name="NUM">1</field>
          </block>
        </value>
      </block>
    </value>
    <next>
      <block id="#9" type="variables_set">
        <field id="#2" name="VAR" variabletype="">y</field>
        <value name="VALUE">
          <block id="#10" type="math_number">
            <field name="NUM">0.5</field>
          </block>
        </value>
        <next>
          <block id="#11" type="variables_set">
            <field id="#3" name="VAR" variabletype="">z</field>
            <value name="VALUE">
              <block id="#12" type="math_arithmetic">
                <field name="OP">DIVIDE</field>
                <value name="A">
                  <block id="#13" type="math_number">
                    <field name="NUM">10000000000000000</field>
                  </block>
                </value>
                <value name="B">
                  <block id="#14" type="math_number">
                    <field name="NUM">1</field>
                  </block>
                </value>
              </block>
            </value>
            <next>
              <block id="#15" type="variables_set">
                <field id="#4" name="VAR" variabletype="">w</field>
                <value name="VALUE">
                  <block id="#16" type="math_number">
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
    <variable id="#1" type="">x</variable>
    <variable id="#2" type="">y</variable>
  </variables>
  <block id="#3" type="procedures_defreturn" x="20" y="20">
    <mutation>
      <arg name="x" varid="#1"/>
    </mutation>
    <field name="NAME">f</field>
    <statement name="STACK">
      <block id="#4" type="controls_if">
        <value name="IF0">
          <block id="#5" type="variables_get">
            <field id="#1" name="VAR" variabletype="">x</field>
          </block>
        </value>
        <statement name="DO0">
          <block id="#6" type="procedures_ifreturn">
            <mutation value="1"/>
            <value name="CONDITION">
              <block id="#7" type="logic_boolean">
                <field name="BOOL">TRUE</field>
              </block>
            </value>
            <value name="VALUE">
              <block id="#8" type="logic_null"/>
            </value>
          </block>
        </statement>
        <next>
          <block id="#9" type="text_print">
            <value name="TEXT">
              <block id="#10" type="variables_get">
                <field id="#1" name="VAR" variabletype="">x</field>
              </block>
            </value>
          </block>
        </next>
      </block>
    </statement>
    <value name="RETURN">
      <block id="#11" type="logic_null"/>
    </value>
  </block>
  <block id="#12" type="variables_set" x="20" y="240">
    <field id="#2" name="VAR" variabletype="">y</field>
    <value name="VALUE">
      <block id="#13" type="procedures_callreturn">
        <mutation name="f">
          <arg id="#1" name="x"/>
        </mutation>
        <value name="ARG0">
          <block id="#14" type="math_number">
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
    <variable id="#1" type="">a</variable>
    <variable id="#2" type="">b</variable>
    <variable id="#3" type="">c</variable>
  </variables>
  <block id="#4" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">a</field>
    <value name="VALUE">
      <block id="#5" type="math_number">
        <field name="NUM">1</field>
      </block>
    </value>
    <next>
      <block id="#6" type="variables_set">
        <field id="#2" name="VAR" variabletype="">b</field>
        <value name="VALUE">
          <block id="#7" type="logic_operation">
            <field name="OP">OR</field>
            <value name="A">
              <block id="#8" type="logic_operation">
                <field name="OP">AND</field>
                <value name="A">
                  <block id="#9" type="logic_negate">
                    <value name="BOOL">
                      <block id="#10" type="logic_compare">
                        <field name="OP">LT</field>
                        <value name="A">
                          <block id="#11" type="math_number">
                            <field name="NUM">1</field>
                          </block>
                        </value>
                        <value name="B">
                          <block id="#12" type="math_number">
                            <field name="NUM">2</field>
                          </block>
                        </value>
                      </block>
                    </value>
                  </block>
                </value>
                <value name="B">
                  <block id="#13" type="logic_compare">
                    <field name="OP">NEQ</field>
                    <value name="A">
                      <block id="#14" type="math_number">
                        <field name="NUM">1</field>
                      </block>
                    </value>
                    <value name="B">
                      <block id="#15" type="math_number">
                        <field name="NUM">3</field>
                      </block>
                    </value>
                  </block>
                </value>
              </block>
            </value>
            <value name="B">
              <block id="#16" type="logic_compare">
                <field name="OP">GTE</field>
                <value name="A">
                  <block id="#17" type="math_number">
                    <field name="NUM">1</field>
                  </block>
                </value>
                <value name="B">
                  <block id="#18" type="math_single">
                    <field name="OP">NEG</field>
                    <value name="NUM">
                      <block id="#19" type="variables_get">
                        <field id="#1" name="VAR" variabletype="">a</field>
                      </block>
                    </value>
                  </block>
                </value>
              </block>
            </value>
          </block>
        </value>
        <next>
          <block id="#20" type="variables_set">
            <field id="#3" name="VAR" variabletype="">c</field>
            <value name="VALUE">
              <block id="#21" type="logic_ternary">
                <value name="IF">
                  <block id="#22" type="variables_get">
                    <field id="#2" name="VAR" variabletype="">b</field>
                  </block>
                </value>
                <value name="THEN">
                  <block id="#23" type="math_arithmetic">
                    <field name="OP">POWER</field>
                    <value name="A">
                      <block id="#24" type="variables_get">
                        <field id="#1" name="VAR" variabletype="">a</field>
                      </block>
                    </value>
                    <value name="B">
                      <block id="#25" type="math_number">
                        <field name="NUM">2</field>
                      </block>
                    </value>
                  </block>
                </value>
                <value name="ELSE">
                  <block id="#26" type="math_arithmetic">
                    <field name="OP">MINUS</field>
                    <value name="A">
                      <block id="#27" type="variables_get">
                        <field id="#1" name="VAR" variabletype="">a</field>
                      </block>
                    </value>
                    <value name="B">
                      <block id="#28" type="math_number">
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
    <variable id="#1" type="">a</variable>
    <variable id="#2" type="">b</variable>
  </variables>
  <block id="#3" type="variables_set" x="20" y="20">
    <field id="#1" name="VAR" variabletype="">a</field>
    <value name="VALUE">
      <block id="#4" type="logic_boolean">
        <field name="BOOL">TRUE</field>
      </block>
    </value>
    <next>
      <block id="#5" type="variables_set">
        <field id="#2" name="VAR" variabletype="">b</field>
        <value name="VALUE">
          <block id="#6" type="logic_boolean">
            <field name="BOOL">FALSE</field>
          </block>
        </value>
        <next>
          <block id="#7" type="controls_if">
            <mutation else="1" elseif="0"/>
            <value name="IF0">
              <block id="#8" type="variables_get">
                <field id="#1" name="VAR" variabletype="">a</field>
              </block>
            </value>
            <statement name="DO0"/>
            <statement name="ELSE">
              <block id="#9" type="controls_if">
                <mutation else="1" elseif="0"/>
                <value name="IF0">
                  <block id="#10" type="variables_get">
                    <field id="#2" name="VAR" variabletype="">b</field>
                  </block>
                </value>
                <statement name="DO0"/>
                <statement name="ELSE">
                  <block id="#11" type="text_print">
                    <value name="TEXT">
                      <block id="#12" type="lists_length">
                        <value name="VALUE">
                          <block id="#13" type="lists_create_with">
                            <mutation items="1"/>
                            <value name="ADD0">
                              <block id="#14" type="variables_get">
                                <field id="#1" name="VAR" variabletype="">a</field>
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
    <variable id="#1" type="">v</variable>
  </variables>
  <block id="#2" type="controls_whileUntil" x="20" y="20">
    <field name="MODE">WHILE</field>
    <value name="BOOL">
      <block id="#3" type="logic_boolean">
        <field name="BOOL">TRUE</field>
      </block>
    </value>
    <statement name="DO">
      <block id="#4" type="controls_flow_statements">
        <field name="FLOW">BREAK</field>
      </block>
    </statement>
    <next>
      <block id="#5" type="controls_forEach">
        <field name="VAR">v</field>
        <value name="LIST">
          <block id="#6" type="lists_create_with">
            <mutation items="2"/>
            <value name="ADD0">
              <block id="#7" type="math_number">
                <field name="NUM">1</field>
              </block>
            </value>
            <value name="ADD1">
              <block id="#8" type="logic_null"/>
            </value>
          </block>
        </value>
        <statement name="DO">
          <block id="#9" type="controls_flow_statements">
            <field name="FLOW">CONTINUE</field>
          </block>
        </statement>
      </block>
    </next>
  </block>
</xml>
)xml"},
};

TEST(BlocklyDocument, Table) {
    for (const DocumentCase &c : kDocuments) EXPECT_EQ(document(c.source), c.document) << c.name;
}

// ---- range loops, read back as text ------------------------------------------

// An element of a printed document: its tag, attributes, text and
// children, read from the document's one-element-per-line layout.
struct Element {
    std::string tag, text;
    std::map<std::string, std::string> attributes;
    std::vector<Element> children;

    const Element *child(const std::string &tag_name, const std::string &name = {}) const {
        for (const Element &c : children)
            if (c.tag == tag_name && (name.empty() || c.attributes.count("name") && c.attributes.at("name") == name))
                return &c;
        return nullptr;
    }
};

Element parse(const std::string &doc) {
    static const std::regex line(R"re(^( *)<(/?)(\w+)((?: \w+="[^"]*")*)(/?)>(?:([^<]*)</\w+>)?$)re");
    static const std::regex attribute(R"re((\w+)="([^"]*)")re");
    Element root;
    std::vector<Element *> open{&root};
    std::istringstream lines(doc);
    std::string text;
    std::getline(lines, text);  // the declaration
    while (std::getline(lines, text)) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        if (m[2] == "/") {
            open.pop_back();
            continue;
        }
        Element e;
        e.tag = m[3];
        std::string attrs = m[4];
        for (auto it = std::sregex_iterator(attrs.begin(), attrs.end(), attribute); it != std::sregex_iterator(); ++it)
            e.attributes[(*it)[1]] = (*it)[2];
        e.text = m[6];
        open.back()->children.push_back(e);
        bool closed = m[5] == "/" || m[6].matched;
        if (!closed) open.push_back(&open.back()->children.back());
    }
    return root.children.at(0);
}

// A value block as an expression, a statement block as a line of text.
std::string text_of(const Element &block) {
    static const std::map<std::string, std::string> ops{{"ADD", "+"}, {"MINUS", "-"}, {"LT", "<"},
                                                        {"LTE", "<="}, {"GT", ">"},   {"GTE", ">="}};
    auto field = [&](const std::string &name) {
        for (const Element &c : block.children)
            if (c.tag == "field" && c.attributes.at("name") == name) return c.text;
        return std::string("?");
    };
    auto input = [&](const std::string &name) {
        const Element *v = block.child("value", name);
        return v && !v->children.empty() ? text_of(v->children[0]) : std::string("?");
    };
    const std::string &type = block.attributes.at("type");
    if (type == "math_number") return field("NUM");
    if (type == "variables_get") return field("VAR");
    if (type == "math_single") return "-" + input("NUM");
    if (type == "math_arithmetic" || type == "logic_compare")
        return "(" + input("A") + " " + ops.at(field("OP")) + " " + input("B") + ")";
    if (type == "controls_for")
        return "for " + field("VAR") + " from " + input("FROM") + " to " + input("TO") + " by " + input("BY");
    if (type == "controls_if") {
        const Element *body = block.child("statement", "DO0");
        return "if " + input("IF0") + ": " + text_of(body->children.at(0));
    }
    return type;
}

// The last statement of a program's main chain as text; Blockly's loop
// counts from "FROM" to "TO" inclusive, upwards when "FROM" is at most "TO"
// and downwards otherwise.
std::string loop_of(const std::string &source) {
    Element xml = parse(document(source));
    const Element *last = &xml.children.back();
    while (const Element *next = last->child("next")) last = &next->children.at(0);
    return text_of(*last);
}

// "TO" is the written end of an inclusive range and the end less the
// step's sign otherwise; a range whose emptiness is not known is guarded,
// since Blockly would count an empty range the other way.
TEST(BlocklyDocument, RangeLoopsCountToTheLastValueOfTheRange) {
    struct Case {
        const char *source;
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
    for (const Case &c : cases) EXPECT_EQ(loop_of(c.source), c.loop) << c.source;
}

// A chain nests two levels per statement. Past the level where indentation
// stops growing every further statement adds the same bytes, so the
// document grows linearly with the program (2,000 assignments once printed
// 80 MB).
TEST(BlocklyDocument, ChainDocumentsGrowLinearly) {
    auto size = [](int statements) {
        std::string source;
        for (int i = 0; i < statements; ++i) source += "x = 1\n";
        return raw_document(source).size();
    };
    size_t a = size(1000), b = size(2000), c = size(4000);
    EXPECT_EQ(c - b, 2 * (b - a));
    EXPECT_LT(c, size_t(4000) * 2000);
}

// Every block and every variable gets an id of 20 letters of its own, the
// same in every run; another compile name gives other ids.
TEST(BlocklyDocument, IdsAreTheSameInEveryRun) {
    const char *source = "x = 1\nfunc f(a) { return a }\nprintln(f(x), x)";
    std::string first = raw_document(source), second = raw_document(source);
    EXPECT_EQ(first, second);
    orvel::Parser parser;
    std::string elsewhere = orvel::codegen::blockly::dump(parser.parse(source, "other.ov").root, "other.ov");
    EXPECT_NE(elsewhere, first);
    EXPECT_EQ(blockly_test::mask_ids(elsewhere), blockly_test::mask_ids(first));
    static const std::regex block_id("<block id=\"([A-Za-z]{20})\"");
    std::set<std::string> ids;
    size_t blocks = 0;
    for (auto it = std::sregex_iterator(first.begin(), first.end(), block_id); it != std::sregex_iterator(); ++it) {
        ids.insert((*it)[1].str());
        ++blocks;
    }
    EXPECT_EQ(blocks, 10u);
    EXPECT_EQ(ids.size(), blocks);
}

}  // namespace
