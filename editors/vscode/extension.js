// The orvel extension for VS Code: the TextMate grammar of the manifest
// colours a document at once; orvel's language server, orvel-lsp, started
// through vscode-languageclient, adds diagnostics, the outline, definitions,
// references, hover, completion and semantic colours once it answers.
'use strict';

const vscode = require('vscode');
const {LanguageClient, TransportKind} = require('vscode-languageclient/node');

let client;

function activate(context) {
  // The server's command: the setting orvel.server.path, else orvel-lsp on
  // the PATH (where `cmake --install` and the Debian package put it).
  const command = vscode.workspace.getConfiguration('orvel').get('server.path') || 'orvel-lsp';
  const serverOptions = {command, transport: TransportKind.stdio};
  const clientOptions = {
    documentSelector: [{scheme: 'file', language: 'orvel'}, {scheme: 'untitled', language: 'orvel'}],
  };
  client = new LanguageClient('orvel', 'orvel language server', serverOptions, clientOptions);
  context.subscriptions.push(client);
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = {activate, deactivate};
