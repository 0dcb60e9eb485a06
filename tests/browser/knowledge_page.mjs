// The knowledge-tree page in a real browser (Debian's chromium, driven by playwright-core):
// it loads with no console error and no request of its own, shows every point of the course
// exactly once under its headings, and fits a phone's width. Writes a phone-width screenshot.
//
//   node knowledge_page.mjs PAGE POINTS_TXT SCREENSHOT_PNG
//
// Exits 77 (skipped) when chromium or playwright-core is missing, saying so loudly.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const SKIP = 77;
const [pagePath, pointsPath, shotPath] = process.argv.slice(2);
if (!pagePath || !pointsPath || !shotPath) {
  console.error('usage: node knowledge_page.mjs PAGE POINTS_TXT SCREENSHOT_PNG');
  process.exit(2);
}

function skip(why) {
  console.log(`\n*** SKIPPED: ${why}\n*** The knowledge-tree page was NOT tested in a browser.\n`);
  process.exit(SKIP);
}

let chromiumPath;
try {
  chromiumPath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
} catch {
  skip("chromium is not installed (scripts/setup installs Debian's chromium)");
}
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip('playwright-core is not installed in tests/browser (scripts/setup runs npm install there)');
}

// The points as points.txt lists them: "SUBID CLASSID HEADING", ';' comments.
function readPoints(file) {
  const points = [];
  for (const raw of fs.readFileSync(file, 'utf8').replace(/^\uFEFF/, '').split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || line.startsWith(';')) continue;
    const m = /^(\d+)\s+(\d+)\s+(.*)$/.exec(line);
    if (!m) throw new Error(`points.txt: cannot read "${line}"`);
    points.push({ sub: Number(m[1]), cls: Number(m[2]), heading: m[3].trim() });
  }
  return points;
}

// The heading directly above a point, as "SUB-CLASS", or null for a part.
function parentKey(p, known) {
  const climb = (id) => [Math.floor(id / 100) * 100, Math.floor(id / 10000) * 10000].filter((u) => u !== id);
  const chain = p.cls
    ? [...climb(p.cls).map((c) => `${p.sub}-${c}`), `${p.sub}-0`]
    : climb(p.sub).map((s) => `${s}-0`);
  return chain.find((k) => known.has(k)) ?? null;
}

const points = readPoints(pointsPath);
const known = new Set(points.map((p) => `${p.sub}-${p.cls}`));
const expected = points.map((p) => ({
  key: `${p.sub}-${p.cls}`,
  parent: parentKey(p, known),
  heading: p.heading.replaceAll('^^', ''),
}));

const failures = [];
const fail = (msg) => failures.push(msg);
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'grammar-chromium-'));
const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
// The sandbox cannot start as root; anyone else keeps it.
const asRoot = process.getuid && process.getuid() === 0;
let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args,
    chromiumSandbox: !asRoot,
    viewport: { width: 412, height: 915 },
    deviceScaleFactor: 1,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const url = pathToFileURL(path.resolve(pagePath)).href;
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') fail(`console ${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => fail(`page error: ${e.message}`));
  // Nothing but the page itself is fetched, and nothing leaves the machine.
  await context.route('**/*', (route) => {
    const wanted = route.request().url();
    if (wanted === url) return route.continue();
    fail(`the page requests ${wanted} (it must need nothing beyond itself)`);
    return route.abort();
  });
  const response = await page.goto(url, { waitUntil: 'load' });
  if (!response || !response.ok()) fail(`the page did not load: ${response && response.status()}`);

  // Each point's element, what it reads, and the elements it sits in.
  const shown = await page.evaluate(() => {
    const text = (el) => {
      const copy = el.cloneNode(true);
      copy.querySelectorAll('.num, .tag, .lessons, ul').forEach((n) => n.remove());
      return copy.textContent.replace(/\s+/g, ' ').trim();
    };
    const all = [...document.querySelectorAll('[data-point]')];
    return all.map((el, index) => ({
      key: el.dataset.point,
      index,
      text: text(el.matches('section, details') ? el.querySelector('h2, summary') : el),
      ancestors: (() => {
        const out = [];
        for (let a = el.parentElement; a; a = a.parentElement) if (a.dataset.point) out.push(a.dataset.point);
        return out;
      })(),
    }));
  });

  const byKey = new Map();
  for (const s of shown) {
    if (byKey.has(s.key)) fail(`point ${s.key} appears more than once`);
    byKey.set(s.key, s);
  }
  for (const s of shown) if (!known.has(s.key)) fail(`the page shows ${s.key}, which points.txt does not have`);
  for (const e of expected) {
    const s = byKey.get(e.key);
    if (!s) {
      fail(`point ${e.key} ${e.heading} is missing`);
      continue;
    }
    if (s.text !== e.heading) fail(`point ${e.key} reads "${s.text}", not "${e.heading}"`);
    if (!e.parent) continue;
    const parent = byKey.get(e.parent);
    // Under its heading: after it, and inside the part, chapter or section that holds it.
    if (parent && parent.index > s.index) fail(`point ${e.key} comes before its heading ${e.parent}`);
    const holder = parent && (parent.ancestors.length < 3 ? parent.key : parent.ancestors[parent.ancestors.length - 3]);
    if (parent && holder !== s.key && !s.ancestors.includes(holder))
      fail(`point ${e.key} is not inside ${holder}, the part of the page holding its heading ${e.parent}`);
  }

  // Readable at phone width: nothing wider than the screen, no text below 12 px.
  const fit = await page.evaluate(() => ({
    scrollWidth: document.documentElement.scrollWidth,
    width: window.innerWidth,
    smallest: Math.min(...[...document.querySelectorAll('body *')]
      .filter((el) => el.textContent.trim())
      .map((el) => parseFloat(getComputedStyle(el).fontSize))),
  }));
  if (fit.scrollWidth > fit.width) fail(`the page is ${fit.scrollWidth} px wide on a ${fit.width} px screen`);
  if (fit.smallest < 12) fail(`text as small as ${fit.smallest} px`);

  fs.mkdirSync(path.dirname(path.resolve(shotPath)), { recursive: true });
  await page.screenshot({ path: shotPath });
  const full = shotPath.replace(/\.png$/, '-full.png');
  await page.screenshot({ path: full, fullPage: true });
  console.log(`screenshots: ${path.resolve(shotPath)} and ${path.resolve(full)}`);
  console.log(`${shown.length} points on the page, ${expected.length} in points.txt`);
} catch (e) {
  fail(`the browser run failed: ${e.stack || e}`);
} finally {
  if (context) await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

if (failures.length) {
  for (const f of failures) console.error(`FAIL: ${f}`);
  process.exit(1);
}
console.log('the knowledge-tree page passed');
