// Tokenizes files with a TextMate grammar, as VS Code does, and prints one
// JSON document: for each file, its tokens as [start, end, scopes] with
// start and end as byte offsets into the file's UTF-8 text.
//
//   node tokenize.js <grammar.json> <file>...
//
// vscode-textmate and vscode-oniguruma are found through NODE_PATH.
'use strict';
const fs = require('fs');
const path = require('path');
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

async function main() {
  const [grammarPath, ...files] = process.argv.slice(2);
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async () => vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath),
  });
  const grammar = await registry.loadGrammar('source.orvel');
  const out = [];
  for (const file of files) {
    const lines = fs.readFileSync(file, 'utf8').split('\n');
    let state = vsctm.INITIAL;
    let lineStart = 0;
    const tokens = [];
    for (const line of lines) {
      const result = grammar.tokenizeLine(line, state);
      const byteAt = (i) => lineStart + Buffer.byteLength(line.slice(0, i), 'utf8');
      for (const t of result.tokens) {
        const end = Math.min(t.endIndex, line.length);
        if (end > t.startIndex) tokens.push([byteAt(t.startIndex), byteAt(end), t.scopes]);
      }
      state = result.ruleStack;
      lineStart += Buffer.byteLength(line, 'utf8') + 1;
    }
    out.push(tokens);
  }
  process.stdout.write(JSON.stringify(out));
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack || e) + '\n');
  process.exit(1);
});
