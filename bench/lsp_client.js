// The language server measured through a real client library
// (vscode-languageserver-protocol), for bench/lsp.sh:
//
//   node lsp_client.js ORVEL_LSP PROGRAM.ov RUNS
//
// Opens PROGRAM.ov, then measures, RUNS times each and after the server has
// gone idle: the time from a one-character edit to its diagnostics, hover,
// completion, and completion sent right after an edit (before the edit's
// diagnostics). Prints one line per figure, "name median min cpu-median",
// in milliseconds (cpu: the server's own processor time for the operation,
// from /proc/<pid>/schedstat; for completion after an edit it includes the
// edit's analysis), then "memory peak resident" in kB.
'use strict';

const {spawn} = require('node:child_process');
const fs = require('node:fs');
const lsp = require('vscode-languageserver-protocol/node');

const [server, program, runsText] = process.argv.slice(2);
const runs = Number(runsText);
const text = fs.readFileSync(program, 'utf8');
const lines = text.split('\n');
const uri = 'file://' + program;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const now = () => Number(process.hrtime.bigint()) / 1e6;

async function main() {
  const child = spawn(server, ['--stdio'], {stdio: ['pipe', 'pipe', 'inherit']});
  const cpu = () => Number(fs.readFileSync(`/proc/${child.pid}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
  const connection = lsp.createProtocolConnection(
      new lsp.StreamMessageReader(child.stdout), new lsp.StreamMessageWriter(child.stdin));
  const waiting = new Map();  // version -> resolve
  connection.onNotification(lsp.PublishDiagnosticsNotification.type, (p) => {
    const done = waiting.get(p.version);
    if (done) {
      waiting.delete(p.version);
      done(p);
    }
  });
  connection.listen();
  const published = (version) => new Promise((resolve) => waiting.set(version, resolve));

  await connection.sendRequest(lsp.InitializeRequest.type, {processId: process.pid, rootUri: null, capabilities: {}});
  connection.sendNotification(lsp.InitializedNotification.type, {});
  let version = 1;
  let start = now();
  const opened = published(version);
  connection.sendNotification(lsp.DidOpenTextDocumentNotification.type,
      {textDocument: {uri, languageId: 'orvel', version, text}});
  const first = await opened;
  if (first.diagnostics.length) throw new Error('the program has diagnostics: ' + JSON.stringify(first.diagnostics[0]));
  const figures = [['open', [now() - start], [0]]];
  await sleep(1000);

  // The line of a function body in the middle of the program.
  let line = Math.floor(lines.length / 2);
  while (!/^\s+total = 0$/.test(lines[line])) ++line;
  const edit = (inserting) => ({
    textDocument: {uri, version: ++version},
    contentChanges: [{range: {start: {line, character: 2}, end: {line, character: inserting ? 2 : 3}},
                      text: inserting ? ' ' : ''}],
  });
  const measure = async (name, operation) => {
    const wall = [], used = [];
    for (let i = 0; i < runs; ++i) {
      await sleep(300);  // idle: the last operation's work is done
      const cpu0 = cpu();
      const t0 = now();
      const own = await operation(i);  // an operation may time a part of itself
      wall.push(own === undefined ? now() - t0 : own);
      used.push(cpu() - cpu0);
    }
    figures.push([name, wall, used]);
  };

  await measure('diagnostics', async (i) => {
    const done = published(version + 1);
    connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, edit(i % 2 === 0));
    const p = await done;
    if (p.diagnostics.length) throw new Error('the edit made diagnostics');
  });
  if (version % 2 === 0) {  // an odd number of runs left a blank inserted
    const done = published(version + 1);
    connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, edit(false));
    await done;
  }
  // In `    if v > limit and ...`: completion after "l", hover over v.
  const at = {textDocument: {uri}, position: {line: line + 2, character: 12}};
  await measure('hover', async () => {
    const h = await connection.sendRequest(lsp.HoverRequest.type, {textDocument: {uri}, position: {line: line + 2, character: 7}});
    if (!h) throw new Error('no hover');
  });
  await measure('completion', async () => {
    const list = await connection.sendRequest(lsp.CompletionRequest.type, at);
    if (!list.items.length) throw new Error('no completion');
  });
  await measure('completion-after-edit', async (i) => {
    const done = published(version + 1);
    connection.sendNotification(lsp.DidChangeTextDocumentNotification.type, edit(i % 2 === 0));
    const t0 = now();
    const list = await connection.sendRequest(lsp.CompletionRequest.type, at);
    const took = now() - t0;
    if (!list.items.length) throw new Error('no completion');
    await done;
    return took;
  });

  const status = fs.readFileSync(`/proc/${child.pid}/status`, 'utf8');
  const kb = (field) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status)[1]);

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  for (const [name, wall, used] of figures)
    console.log(`${name} ${median(wall).toFixed(1)} ${Math.min(...wall).toFixed(1)} ${median(used).toFixed(1)}`);
  console.log(`memory ${kb('VmHWM')} ${kb('VmRSS')}`);

  await connection.sendRequest(lsp.ShutdownRequest.type);
  connection.sendNotification(lsp.ExitNotification.type);
  await new Promise((resolve) => child.on('exit', resolve));
  connection.dispose();
}

main().catch((e) => {
  console.error(`bench/lsp_client.js: ${e.message}`);
  process.exit(1);
});
