// axe-core in the browser tests: injected into the page as it is, run over
// the whole document, every violation described in one line.
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const source = await readFile(require.resolve('axe-core/axe.min.js'), 'utf8');

// The rules axe leaves out by default that this project holds to: the
// accessible name of a control contains its visible text.
const EXTRA_RULES = { 'label-content-name-mismatch': { enabled: true } };

export async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(source);
  const violations = await page.evaluate((rules) => window.axe.run(document, {
    rules,
    resultTypes: ['violations'],
  }).then((results) => results.violations.map((violation) => ({
    id: violation.id,
    help: violation.help,
    nodes: violation.nodes.map((node) => node.target.join(' ')),
  }))), EXTRA_RULES);
  return violations.map((violation) => `${violation.id}: ${violation.help} (${violation.nodes.join(', ')})`);
}
