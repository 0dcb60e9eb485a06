// The browser test must catch what it looks for: run on a page with every fault, it fails and
// names each one. Exits 77 (skipped) when the browser test itself is skipped.
//
//   node harness_check.mjs SCREENSHOT_PNG
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const run = spawnSync(process.execPath, [
  path.join(here, 'knowledge_page.mjs'),
  path.join(here, 'broken-page.html'),
  path.join(here, '..', 'server', 'check-fixture', 'points.txt'),
  process.argv[2] ?? path.join(here, 'broken-page.png'),
], { encoding: 'utf8' });
process.stdout.write(run.stdout);
process.stderr.write(run.stderr);
if (run.status === 77) process.exit(77);

const expected = [
  'FAIL: page error: notDefinedAnywhere is not defined',
  'FAIL: the page requests http://192.0.2.1/tree.png',
  'FAIL: point 10102-20000 不可数名词 is missing',
  'FAIL: point 10602-10000 comes before its heading 10602-0',
  'FAIL: point 10602-10000 is not inside 10602-0',
  'FAIL: point 10701-0 appears more than once',
  'FAIL: point 10100-0 reads "名词们", not "名词"',
  'FAIL: the page is ',
  'FAIL: text as small as 9 px',
];
const missed = expected.filter((e) => !run.stderr.includes(e));
if (run.status !== 1) console.error(`HARNESS: the browser test ended with ${run.status}, not 1`);
for (const m of missed) console.error(`HARNESS: the browser test did not report "${m}"`);
process.exit(run.status === 1 && missed.length === 0 ? 0 : 1);
