// Loads workspace documents into a headless Blockly workspace and writes
// the Python that Blockly's own generator makes of each.
//
//   node load_blockly.js PACKAGE DOC.xml...
//
// PACKAGE is the npm package of the Blockly to use ("blockly", or an alias
// of another version such as "blockly13"). For every DOC.xml it writes
// DOC.PACKAGE.py and prints "ok DOC.xml"; a document
// that fails prints "FAIL DOC.xml: <reason>" (one line), and the process
// then ends with status 1. A document fails when
//   - loading it throws, or Blockly writes anything to the console;
//   - the workspace, once its change events have run (they can unplug,
//     disable or add blocks), serialises to something other than the
//     document: block types, fields, inputs, mutations, nesting and the
//     variable list are compared; ids, positions and layout are not.
//
// The module search path must reach the npm directory that holds the
// package (NODE_PATH).
'use strict';

const fs = require('fs');
const [blocklyPackage, ...documents] = process.argv.slice(2);
const Blockly = require(blocklyPackage);
const {pythonGenerator} = require(`${blocklyPackage}/python`);

// Everything Blockly says on the console counts against the document.
const said = [];
for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
  console[level] = (...args) => said.push(`console.${level}: ${args.join(' ')}`);
}
const report = (line) => process.stdout.write(line + '\n');

// Attributes that carry identity or position, not meaning.
const IGNORED_ATTRIBUTES = new Set(['id', 'varid', 'x', 'y', 'variabletype', 'xmlns']);

function elementChildren(node) {
  return Array.from(node.childNodes).filter((c) => c.nodeType === 1);
}

// A canonical text of an element: its tag, its meaningful attributes in
// name order (an empty value counts as absent), its text when it has no
// child elements, then its children.
// Empty inputs are left out (Blockly does not write them), and so are
// mutation attributes whose value is "0" (a count of zero is the default)
// and mutations left with nothing. Variables are compared as a set.
function canonical(node, depth = 0) {
  const tag = node.nodeName.toLowerCase();
  const attrs = Array.from(node.attributes)
    .filter((a) => !IGNORED_ATTRIBUTES.has(a.name) && a.value !== '')
    .filter((a) => !(tag === 'mutation' && a.value === '0'))
    .map((a) => `${a.name}=${JSON.stringify(a.value)}`)
    .sort();
  const kids = elementChildren(node);
  if ((tag === 'value' || tag === 'statement') && kids.length === 0) return '';
  if (tag === 'mutation' && kids.length === 0 && attrs.length === 0) return '';
  const pad = '  '.repeat(depth);
  let text = `${pad}${tag}${attrs.length ? ' ' + attrs.join(' ') : ''}`;
  if (kids.length === 0) {
    const content = node.textContent;
    if (content) text += ` ${JSON.stringify(content)}`;
    return text + '\n';
  }
  text += '\n';
  const lines = kids.map((kid) => canonical(kid, depth + 1));
  // Blockly lists the variables in the order its blocks use them.
  if (tag === 'variables') lines.sort();
  return text + lines.join('');
}

// The first line where two canonical texts differ, for the failure line.
function firstDifference(want, got) {
  const a = want.split('\n');
  const b = got.split('\n');
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    if (a[i] !== b[i]) {
      return `line ${i + 1}: document has ${JSON.stringify(a[i] ?? '')}, ` +
        `workspace has ${JSON.stringify(b[i] ?? '')}`;
    }
  }
  return '';
}

// Lets queued change events (and the events they cause) run.
async function settle() {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

async function check(file) {
  said.length = 0;
  const text = fs.readFileSync(file, 'utf8');
  const dom = Blockly.utils.xml.textToDom(text);
  const workspace = new Blockly.Workspace();
  try {
    Blockly.Xml.domToWorkspace(dom, workspace);
    await settle();
    if (said.length) throw new Error(said.join('; '));
    const want = canonical(dom);
    const got = canonical(Blockly.Xml.workspaceToDom(workspace));
    if (want !== got) throw new Error('workspace differs, ' + firstDifference(want, got));
    const python = pythonGenerator.workspaceToCode(workspace);
    if (said.length) throw new Error(said.join('; '));
    fs.writeFileSync(`${file.replace(/\.xml$/, '')}.${blocklyPackage}.py`, python);
  } finally {
    workspace.dispose();
  }
}

async function main() {
  let failed = 0;
  for (const file of documents) {
    try {
      await check(file);
      report(`ok ${file}`);
    } catch (e) {
      failed++;
      report(`FAIL ${file}: ${String(e && e.message ? e.message : e).replace(/\s+/g, ' ')}`);
    }
  }
  process.exitCode = failed ? 1 : 0;
}

main();
