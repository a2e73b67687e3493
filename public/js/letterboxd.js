// Bringing a Letterboxd history in and taking the diary out again. The
// desktop chooses the path; the diary store reads or writes the file.
import { api } from './api.js';

// The messages are English sentences, so their numbers are grouped the
// English way whatever the system's locale.
const numbers = new Intl.NumberFormat('en-US');

function counted(count, one, many) {
  return `${numbers.format(count)} ${count === 1 ? one : many}`;
}

export function importMessage({ added, alreadyThere, shortenedNotes }) {
  let message = `Imported ${counted(added, 'film', 'films')}`;
  message += alreadyThere > 0 ? `; ${counted(alreadyThere, 'was', 'were')} already in your diary.` : '.';
  if (shortenedNotes > 0) {
    message += ` ${counted(shortenedNotes, 'long review was', 'long reviews were')} shortened to fit a note.`;
  }
  return message;
}

export function exportMessage({ entries, path }) {
  return `Exported ${counted(entries, 'entry', 'entries')} for Letterboxd: ${path}`;
}

// The path the user chose, or null when they cancelled.
async function choosePath(purpose) {
  const answer = await api('/api/desktop/choose-path', 'POST', { purpose });
  return typeof answer?.path === 'string' && answer.path !== '' ? answer.path : null;
}

// Each answers the toast's message, or null when the user cancelled; a
// failure is thrown with the diary's own text.
export async function importFromLetterboxd(reload) {
  const file = await choosePath('letterboxd-import');
  if (file === null) return null;
  const result = await api('/api/import-letterboxd', 'POST', { file });
  await reload();
  return importMessage(result);
}

export async function exportForLetterboxd() {
  const file = await choosePath('letterboxd-export');
  if (file === null) return null;
  return exportMessage(await api('/api/export-letterboxd', 'POST', { file }));
}
