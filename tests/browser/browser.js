// What the browser suite and the browser figures share: the site on a private port, and
// Debian's Chromium, headless, with a fresh profile and nothing of its own going on.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { chromium } = require('playwright-core');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm', '.svg': 'image/svg+xml',
                '.webmanifest': 'application/manifest+json' };

// Serves DIR's files on 127.0.0.1 at a free port, as scripts/serve-web does: the .gz made at
// build where the client accepts gzip; resolves to the server.
function serveSite(dir) {
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
      const file = path.join(dir, name === '/' ? 'index.html' : name);
      if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        response.writeHead(404).end();
        return;
      }
      const headers = { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' };
      let body = file;
      if (fs.existsSync(file + '.gz')) {
        headers.Vary = 'Accept-Encoding';
        if (/\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
          headers['Content-Encoding'] = 'gzip';
          body = file + '.gz';
        }
      }
      response.writeHead(200, headers);
      fs.createReadStream(body).pipe(response);
    });
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// `more`: further context options (a phone's touch screen).
function launchChromium(profileDir, viewport, more = {}) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    // Chromium's own sandbox needs a user other than root; as root Playwright turns it off.
    chromiumSandbox: process.getuid() !== 0,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run', '--disable-quic'],
    viewport,
    ...more,
  });
}

module.exports = { serveSite, launchChromium };
