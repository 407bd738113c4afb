// orvel-lsp driven by a real language client: Node's
// vscode-languageserver-protocol (over vscode-jsonrpc) starts the server as a
// child process and speaks the protocol with it, as an editor does.
//
//   ORVEL_LSP=<orvel-lsp> ORVEL_BIN=<orvel> NODE_PATH=<node_modules> node --test client.test.js
//
// Diagnostics are compared with what the orvel command itself prints for the
// same source.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const {spawn, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const lsp = require('vscode-languageserver-protocol/node');

const SERVER = process.env.ORVEL_LSP;
const ORVEL = process.env.ORVEL_BIN;

// ---- the client ----------------------------------------------------------------

// A server process with a protocol connection to it. `diagnostics(uri)`
// resolves with the next diagnostics published for the document.
function start() {
  const child = spawn(SERVER, ['--stdio'], {stdio: ['pipe', 'pipe', 'inherit']});
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = lsp.createProtocolConnection(
      new lsp.StreamMessageReader(child.stdout), new lsp.StreamMessageWriter(child.stdin));
  const waiting = new Map();
  const published = new Map();
  connection.onNotification(lsp.PublishDiagnosticsNotification.type, (params) => {
    const queue = waiting.get(params.uri);
    if (queue && queue.length) queue.shift()(params);
    else published.set(params.uri, [...(published.get(params.uri) || []), params]);
  });
  connection.listen();
  return {
    child,
    connection,
    exited,
    diagnostics(uri) {
      const early = published.get(uri);
      if (early && early.length) return Promise.resolve(early.shift());
      return new Promise((resolve) => {
        if (!waiting.has(uri)) waiting.set(uri, []);
        waiting.get(uri).push(resolve);
      });
    },
  };
}

async function initialized(capabilities = {}) {
  const server = start();
  const result = await server.connection.sendRequest(lsp.InitializeRequest.type,
      {processId: process.pid, rootUri: null, capabilities, workspaceFolders: null});
  server.connection.sendNotification(lsp.InitializedNotification.type, {});
  server.result = result;
  return server;
}

// Runs `body` with an initialized server, which then shuts down and must exit
// with status 0; a failing body kills the server, so that no test waits on
// it.
async function session(capabilities, body) {
  const server = await initialized(capabilities);
  try {
    await body(server);
  } catch (e) {
    server.child.kill();
    throw e;
  }
  assert.equal(await stop(server), 0);
}

async function stop(server) {
  await server.connection.sendRequest(lsp.ShutdownRequest.type);
  server.connection.sendNotification(lsp.ExitNotification.type);
  const status = await server.exited;
  server.connection.dispose();
  return status;
}

let opened = 0;
// Opens a document and waits for its first diagnostics.
async function open(server, text, uri = `file:///tmp/orvel-lsp-test/doc${++opened}.ov`) {
  const published = server.diagnostics(uri);
  server.connection.sendNotification(lsp.DidOpenTextDocumentNotification.type,
      {textDocument: {uri, languageId: 'orvel', version: 1, text}});
  return {uri, diagnostics: (await published).diagnostics};
}

const at = (line, character) => ({line, character});
const range = (l1, c1, l2, c2) => ({start: at(l1, c1), end: at(l2, c2)});
const doc = (uri) => ({uri});

// What `orvel` prints for a program that fails before it runs: the message
// after "File ..., line l:c, ".
function orvel_message(text) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-lsp-'));
  const file = path.join(dir, 'prog.ov');
  fs.writeFileSync(file, text);
  const run = spawnSync(ORVEL, [file], {encoding: 'utf8'});
  fs.rmSync(dir, {recursive: true});
  const first = run.stderr.split('\n')[0];
  const match = /^SyntaxError: File "[^"]*", line \d+:\d+, (.*)$/.exec(first);
  return match ? match[1] : first;
}

// ---- lifecycle -------------------------------------------------------------------

test('initialize announces the capabilities and the position encoding', async () => {
  const plain = await initialized();
  const caps = plain.result.capabilities;
  assert.equal(caps.positionEncoding, 'utf-16');
  assert.deepEqual(caps.textDocumentSync, {openClose: true, change: lsp.TextDocumentSyncKind.Incremental});
  for (const provider of ['hoverProvider', 'definitionProvider', 'referencesProvider', 'documentSymbolProvider'])
    assert.equal(caps[provider], true, provider);
  assert.ok(caps.completionProvider);
  assert.ok(caps.semanticTokensProvider.legend.tokenTypes.includes('keyword'));
  assert.equal(plain.result.serverInfo.name, 'orvel-lsp');
  assert.equal(await stop(plain), 0);

  const utf8 = await initialized({general: {positionEncodings: ['utf-8', 'utf-16']}});
  assert.equal(utf8.result.capabilities.positionEncoding, 'utf-8');
  assert.equal(await stop(utf8), 0);
});

test('exit without shutdown ends with status 1', async () => {
  const server = await initialized();
  server.connection.sendNotification(lsp.ExitNotification.type);
  assert.equal(await server.exited, 1);
  server.connection.dispose();
});

test('requests before initialize and unknown methods are refused', async () => {
  const server = start();
  try {
    await assert.rejects(server.connection.sendRequest(lsp.HoverRequest.type,
        {textDocument: doc('file:///x.ov'), position: at(0, 0)}),
        (e) => e.code === -32002);
    await server.connection.sendRequest(lsp.InitializeRequest.type, {processId: null, rootUri: null, capabilities: {}});
    await assert.rejects(server.connection.sendRequest('orvel/noSuchMethod', {}),
        (e) => e.code === lsp.ErrorCodes.MethodNotFound);
    await assert.rejects(server.connection.sendRequest(lsp.HoverRequest.type,
        {textDocument: doc('file:///not-open.ov'), position: at(0, 0)}),
        (e) => e.code === lsp.ErrorCodes.InvalidParams);
  } catch (e) {
    server.child.kill();
    throw e;
  }
  assert.equal(await stop(server), 0);
});

// ---- diagnostics -----------------------------------------------------------------------

test('a syntax error, then the edit that mends it', async () => session({}, async (server) => {
  const {uri, diagnostics} = await open(server, 'x = 1\ny = x x\nprint(y)\n');
  assert.deepEqual(diagnostics.map((d) => [d.message, d.range, d.severity]),
      [['unexpected token "IDENTIFIER"', range(1, 6, 1, 7), lsp.DiagnosticSeverity.Error]]);

  // The missing operator: "y = x + x".
  let published = server.diagnostics(uri);
  server.connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: {uri, version: 2},
    contentChanges: [{range: range(1, 5, 1, 5), text: ' +'}],
  });
  assert.deepEqual((await published).diagnostics, []);
  assert.equal((await published).version, 2);

  // Closing the document clears its diagnostics.
  published = server.diagnostics(uri);
  server.connection.sendNotification(lsp.DidCloseTextDocumentNotification.type, {textDocument: {uri}});
  assert.deepEqual((await published).diagnostics, []);
}));

test('an unclosed bracket points at where it opened', async () => session({}, async (server) => {
  const {diagnostics} = await open(server, 'func f(a) {\n  return [a,\n');
  assert.equal(diagnostics.length, 1);
  assert.equal(diagnostics[0].message, 'unexpected token "$end"');
  assert.deepEqual(diagnostics[0].range, range(2, 0, 2, 0));
  assert.deepEqual(diagnostics[0].relatedInformation.map((r) => [r.message, r.location.range]),
      [['the "[" opened at line 2:10 is not closed', range(1, 9, 1, 10)]]);
}));

test('every error is worded as orvel words it', async () => session({}, async (server) => {
  const cases = [
    // [source, range of the diagnostic]
    ['return 1\n', range(0, 0, 0, 6)],
    ['f() = 3\n', range(0, 0, 0, 1)],
    ['break\n', range(0, 0, 0, 5)],
    ['func f(a, a) { }\n', range(0, 10, 0, 11)],
    ['x = "abc\n', range(0, 4, 0, 5)],
    ['x = 1 é\n', range(0, 6, 0, 7)],
    ['a() b()\n', range(0, 4, 0, 5)],
    ['try { } catch { } catch ValueError { }\n', range(0, 8, 0, 13)],
    ['x = xor\n', range(0, 4, 0, 7)],
  ];
  for (const [source, where] of cases) {
    const {diagnostics} = await open(server, source);
    assert.equal(diagnostics.length, 1, source);
    assert.equal(diagnostics[0].message, orvel_message(source), source);
    assert.deepEqual(diagnostics[0].range, where, source);
  }
}));

test('names read but bound nowhere are warned about', async () => session({}, async (server) => {
  const source = [
    'func f() { return g + h + ValueError + len(ARGV) }',  // g is bound nowhere
    'h = 1',
    'type T {',
    '  { x = 1 }',
    '  func $m() { return x }',                              // a type body is no scope for methods
    '}',
    'println(f())',
  ].join('\n');
  const {diagnostics} = await open(server, source);
  assert.deepEqual(diagnostics.map((d) => [d.message, d.range, d.severity]), [
    ["name 'g' is not defined", range(0, 18, 0, 19), lsp.DiagnosticSeverity.Warning],
    ["name 'x' is not defined", range(4, 21, 4, 22), lsp.DiagnosticSeverity.Warning],
  ]);
}));

// ---- names -------------------------------------------------------------------------------

const PROGRAM = [
  'using math',                                  // 0
  'type Point {',                                // 1
  '  func $Point(x, y) { $x = x; $y = y }',      // 2
  '  func $norm() { return math.sqrt($x * $x + $y * $y) }',  // 3
  '  attr $size { return 2 }',                   // 4
  '  operator +(o) { return Point($x + o.x, $y + o.y) }',    // 5
  '}',                                           // 6
  'func add(a, b = 2) {',                        // 7
  '  total = a + b',                             // 8
  '  return total',                              // 9
  '}',                                           // 10
  'p = Point(1, 2)',                             // 11
  'println(add(p.norm()), len([1]))',           // 12
  '',
].join('\n');

test('definition and references of the names a file binds', async () => session({}, async (server) => {
  const {uri, diagnostics} = await open(server, PROGRAM);
  assert.deepEqual(diagnostics, []);
  const definition = (line, character) => server.connection.sendRequest(lsp.DefinitionRequest.type,
      {textDocument: doc(uri), position: at(line, character)});
  const references = (line, character, includeDeclaration = true) => server.connection.sendRequest(
      lsp.ReferencesRequest.type, {textDocument: doc(uri), position: at(line, character), context: {includeDeclaration}});

  const cases = [
    // [where the name is used, where its definition is]
    [at(12, 9), range(7, 5, 7, 8)],    // add
    [at(11, 5), range(1, 5, 1, 10)],   // Point
    [at(9, 10), range(8, 2, 8, 7)],    // total
    [at(8, 10), range(7, 9, 7, 10)],   // parameter a
    [at(2, 35), range(2, 17, 2, 18)],  // y, the constructor's parameter
    [at(3, 35), range(2, 22, 2, 24)],  // $x: the member assigned in the constructor
    [at(3, 26), range(0, 6, 0, 10)],   // math (the host's module: the using statement)
  ];
  for (const [use, want] of cases) assert.deepEqual(await definition(use.line, use.character), {uri, range: want}, JSON.stringify(use));
  assert.equal(await definition(12, 24), null);  // len: a builtin has no place in the file

  const ranges = (locations) => locations.map((l) => l.range);
  assert.deepEqual(ranges(await references(7, 6)), [range(7, 5, 7, 8), range(12, 8, 12, 11)]);
  assert.deepEqual(ranges(await references(7, 6, false)), [range(12, 8, 12, 11)]);
  assert.deepEqual(ranges(await references(2, 23)),
      [range(2, 22, 2, 24), range(3, 34, 3, 36), range(3, 39, 3, 41), range(5, 31, 5, 33)]);
}));

test('the names of a using\'d orvel module: definition, references and completion across files', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-lsp-'));
  fs.mkdirSync(path.join(dir, 'lib'));
  fs.writeFileSync(path.join(dir, 'lib', 'shapes.ov'), 'x = 0\nfunc area(w, h) { return w * h }\nprintln(area(1, 1))\n');
  await session({}, async (server) => {
    const main = 'file://' + path.join(dir, 'main.ov');
    const {uri} = await open(server, [
      'using lib.shapes',                                   // 0
      'using area in lib.shapes',                           // 1
      'println(area(2, 3), lib.shapes.area(1, 2), lib)',    // 2
      '',
    ].join('\n'), main);
    const shapes = 'file://' + path.join(dir, 'lib', 'shapes.ov');
    const request = (type, line, character, extra = {}) => server.connection.sendRequest(type,
        {textDocument: doc(uri), position: at(line, character), ...extra});

    const definitions = [
      // [where the name is used, the file and range of its definition]
      [at(0, 7), shapes, range(0, 0, 0, 0)],    // lib of `using lib.shapes`: the module's file
      [at(2, 21), shapes, range(0, 0, 0, 0)],   // lib
      [at(2, 26), shapes, range(0, 0, 0, 0)],   // shapes of lib.shapes.area
      [at(2, 9), shapes, range(1, 5, 1, 9)],    // area taken in
      [at(2, 32), shapes, range(1, 5, 1, 9)],   // area of lib.shapes.area
    ];
    for (const [use, file, want] of definitions)
      assert.deepEqual(await request(lsp.DefinitionRequest.type, use.line, use.character), {uri: file, range: want},
          JSON.stringify(use));

    // References: in the module's file (not open: read from the disk), then
    // in the open documents that take the name from it.
    const located = (locations) => locations.map((l) => [l.uri === shapes ? 'shapes' : 'main', l.range]);
    const everywhere = [
      ['shapes', range(1, 5, 1, 9)], ['shapes', range(2, 8, 2, 12)],
      ['main', range(1, 6, 1, 10)], ['main', range(2, 8, 2, 12)], ['main', range(2, 31, 2, 35)],
    ];
    assert.deepEqual(located(await request(lsp.ReferencesRequest.type, 2, 9, {context: {includeDeclaration: true}})),
        everywhere);
    assert.deepEqual(located(await request(lsp.ReferencesRequest.type, 2, 33, {context: {includeDeclaration: false}})),
        everywhere.slice(1));
    // Asked in the module's own file, once it is open, the same.
    const opened = await open(server, fs.readFileSync(path.join(dir, 'lib', 'shapes.ov'), 'utf8'), shapes);
    assert.deepEqual(located(await server.connection.sendRequest(lsp.ReferencesRequest.type,
        {textDocument: doc(opened.uri), position: at(1, 6), context: {includeDeclaration: true}})), everywhere);

    // Completion after "." of the module's dotted name: its next part, then
    // its top-level names.
    const labels = async (line, character) =>
      (await request(lsp.CompletionRequest.type, line, character)).items.map((i) => i.label).sort();
    assert.deepEqual(await labels(2, 24), ['shapes']);
    assert.deepEqual(await labels(2, 31), ['area', 'x']);
    assert.deepEqual(await labels(2, 33), ['area']);

    // Hover on a name of the module: its definition's first line there.
    for (const character of [9, 32]) {
      const h = await request(lsp.HoverRequest.type, 2, character);
      assert.equal(h.contents.value, '```orvel\nfunc area(w, h)\n```', `character ${character}`);
    }
  });
  fs.rmSync(dir, {recursive: true});
});

test('hover shows a function\'s signature line and a builtin\'s description', async () => session({}, async (server) => {
  const {uri} = await open(server, PROGRAM);
  const hover = async (line, character) => {
    const h = await server.connection.sendRequest(lsp.HoverRequest.type, {textDocument: doc(uri), position: at(line, character)});
    return h && h.contents.value;
  };
  assert.equal(await hover(12, 10), '```orvel\nfunc add(a, b = 2)\n```');
  assert.equal(await hover(11, 6), '```orvel\ntype Point\n```');
  assert.equal(await hover(12, 25),
      '```orvel\nlen(collection)\n```\n\nThe number of items of a sequence, text, mapping or set.');
  assert.equal(await hover(12, 1),
      '```orvel\nprintln(values...)\n```\n\nWrites the values separated by blanks, then a line feed.');
  assert.equal(await hover(10, 0), null);  // a brace
}));

test('completion offers keywords, builtins, names in scope and members', async () => session({}, async (server) => {
  const source = PROGRAM + 'func later(q) {\n  \n}\n';
  const {uri} = await open(server, source);
  const labels = async (line, character) => {
    const list = await server.connection.sendRequest(lsp.CompletionRequest.type,
        {textDocument: doc(uri), position: at(line, character)});
    return list.items.map((i) => i.label);
  };
  const inside = await labels(14, 2);  // the empty line of `later`
  for (const name of ['q', 'later', 'add', 'Point', 'p', 'math', 'println', 'len', 'while', 'func', 'catch'])
    assert.ok(inside.includes(name), name);
  assert.ok(!inside.includes('total'), 'a local of another function');
  assert.ok(!inside.includes('xor'), 'a reserved word');

  assert.deepEqual(await labels(12, 10), ['add']);  // after "ad"
  // After "$" in a method of Point: its members.
  assert.deepEqual((await labels(3, 35)).sort(), ['norm', 'size', 'x', 'y']);
  // After "math.": the host module's names, read as stored (those that
  // begin with "_" only once "_" is typed); after "p.": nothing (the value's
  // type is not known).
  const math = await labels(3, 29);
  for (const name of ['sqrt', 'pi', 'floor']) assert.ok(math.includes(name), name);
  assert.ok(!math.some((name) => name.startsWith('_')));
  assert.deepEqual(await labels(12, 14), []);
  // Inside a string or a comment: nothing.
  const other = await open(server, 's = "abc" // note\n');
  for (const character of [6, 14]) {
    const list = await server.connection.sendRequest(lsp.CompletionRequest.type,
        {textDocument: doc(other.uri), position: at(0, character)});
    assert.deepEqual(list.items, [], `character ${character}`);
  }
}));

test('document symbols outline functions, types and their members', async () => session({}, async (server) => {
  const {uri} = await open(server, PROGRAM);
  const symbols = await server.connection.sendRequest(lsp.DocumentSymbolRequest.type, {textDocument: doc(uri)});
  const K = lsp.SymbolKind;
  const shape = (s) => [s.name, s.kind, ...(s.children ? [s.children.map(shape)] : [])];
  assert.deepEqual(symbols.map(shape), [
    ['math', K.Module],
    ['Point', K.Class, [['$Point', K.Constructor], ['$norm', K.Method], ['$size', K.Property], ['+', K.Operator],
                        ['$x', K.Field], ['$y', K.Field]]],
    ['add', K.Function],
    ['p', K.Variable],
  ]);
  const add = symbols[2];
  assert.deepEqual(add.range, range(7, 0, 10, 1));
  assert.deepEqual(add.selectionRange, range(7, 5, 7, 8));
  assert.equal(add.detail, 'func add(a, b = 2)');
}));

test('semantic tokens come from orvel\'s lexer and the tree', async () => session({}, async (server) => {
  const legend = server.result.capabilities.semanticTokensProvider.legend;
  const source = '// note\nfunc f(a) { return a + 1.5 }\ns = "x" /* two\nlines */\nprintln(f(2), s)\n' +
      'type T { func $m() { } }\ne = [T(), ValueError]\n';
  const {uri} = await open(server, source);
  const {data} = await server.connection.sendRequest(lsp.SemanticTokensRequest.type, {textDocument: doc(uri)});
  // Decoded: line, character, length, type, modifiers.
  const tokens = [];
  let line = 0, character = 0;
  for (let i = 0; i < data.length; i += 5) {
    line += data[i];
    character = data[i] === 0 ? character + data[i + 1] : data[i + 1];
    const modifiers = legend.tokenModifiers.filter((_, bit) => data[i + 4] & (1 << bit));
    tokens.push([line, character, data[i + 2], legend.tokenTypes[data[i + 3]], ...modifiers]);
  }
  assert.deepEqual(tokens, [
    [0, 0, 7, 'comment'],
    [1, 0, 4, 'keyword'], [1, 5, 1, 'function', 'declaration'], [1, 7, 1, 'parameter', 'declaration'],
    [1, 12, 6, 'keyword'], [1, 19, 1, 'parameter'], [1, 21, 1, 'operator'], [1, 23, 3, 'number'],
    [2, 0, 1, 'variable', 'declaration'], [2, 2, 1, 'operator'], [2, 4, 3, 'string'],
    [2, 8, 6, 'comment'], [3, 0, 8, 'comment'],
    [4, 0, 7, 'function', 'defaultLibrary'], [4, 8, 1, 'function'], [4, 10, 1, 'number'], [4, 12, 1, 'operator'],
    [4, 14, 1, 'variable'],
    [5, 0, 4, 'keyword'], [5, 5, 1, 'class', 'declaration'], [5, 9, 4, 'keyword'], [5, 14, 2, 'method', 'declaration'],
    [6, 0, 1, 'variable', 'declaration'], [6, 2, 1, 'operator'], [6, 5, 1, 'class'], [6, 8, 1, 'operator'],
    [6, 10, 10, 'class', 'defaultLibrary'],
  ]);
}));

test('positions count UTF-16 code units, or bytes under utf-8', async () => {
  const source = 's = "😀é" + zz\n';  // zz: an unbound name after a character outside the BMP
  await session({}, async (server) => {
    assert.deepEqual((await open(server, source)).diagnostics.map((d) => d.range), [range(0, 12, 0, 14)]);
  });
  await session({general: {positionEncodings: ['utf-8']}}, async (server) => {
    assert.deepEqual((await open(server, source)).diagnostics.map((d) => d.range), [range(0, 15, 0, 17)]);
  });
});
