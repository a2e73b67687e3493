// What the editor asks of the desktop: its file and folder choosers, posters
// chosen or dropped onto the entry dialog, and the website folder opened in
// the file manager. The window answers these requests itself; the diary is
// not changed by any of them (a poster is named by an entry only once the
// entry is saved).
import { api } from './api.js';

// The native side refuses larger files too; asking first spares reading a
// huge file into the page.
const LARGEST_POSTER_BYTES = 50 * 1000 * 1000;
const TOO_LARGE = 'This file is larger than 50 MB. Choose a smaller image.';

// Asks the desktop's chooser for a path: "poster", "folder",
// "letterboxd-import" or "letterboxd-export". Answers the path, or null when
// the user cancelled.
export async function choosePath(purpose) {
  const answer = await api('/api/desktop/choose-path', 'POST', { purpose });
  return answer && typeof answer.path === 'string' ? answer.path : null;
}

// A file's bytes as base64, in slices small enough for fromCharCode.
async function base64Of(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(binary);
}

function hasFiles(event) {
  return [...(event.dataTransfer?.types ?? [])].includes('Files');
}

// The entry dialog's poster: "Choose poster…", a dropped image file and the
// preview beside the image field. `posterAddress` turns an image field value
// into the address the page loads it from.
export function connectPoster({ dialog, section, imageField, chooseButton, preview, errorLine, titleField,
  showError, posterAddress }) {
  const showPreview = () => {
    const image = imageField.value.trim();
    const usable = image.startsWith('/images/') || image.startsWith('https://');
    preview.hidden = !usable;
    if (usable) preview.src = posterAddress(image);
    else preview.removeAttribute('src');
  };
  preview.addEventListener('error', () => { preview.hidden = true; });
  imageField.addEventListener('input', showPreview);

  const importPoster = async (source) => {
    showError(errorLine, '');
    chooseButton.disabled = true;
    try {
      const answer = await api('/api/desktop/poster', 'POST', { ...source, title: titleField.value });
      imageField.value = answer.image;
      section.open = true;
      showPreview();
    } catch (error) {
      showError(errorLine, error.message);
    } finally {
      chooseButton.disabled = false;
    }
  };

  chooseButton.addEventListener('click', async () => {
    let path;
    chooseButton.disabled = true;
    try {
      path = await choosePath('poster');
    } catch (error) {
      showError(errorLine, error.message);
      return;
    } finally {
      chooseButton.disabled = false;
    }
    if (path !== null) await importPoster({ path });
  });

  dialog.addEventListener('dragover', (event) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  dialog.addEventListener('drop', async (event) => {
    if (!hasFiles(event)) return;
    // Never let the view open the dropped file itself.
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (!file) return;
    if (file.size > LARGEST_POSTER_BYTES) {
      showError(errorLine, TOO_LARGE);
      return;
    }
    let bytes;
    try {
      bytes = await base64Of(file);
    } catch {
      showError(errorLine, 'This file cannot be read. Choose another file.');
      return;
    }
    await importPoster({ bytes });
  });

  return { showPreview };
}

// A "Choose…" button that fills a folder field from the folder chooser;
// typing the path still works.
export function connectFolderChooser(button, input, errorLine, showError) {
  button.addEventListener('click', async () => {
    button.disabled = true;
    try {
      const path = await choosePath('folder');
      if (path !== null) {
        input.value = path;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
    } catch (error) {
      showError(errorLine, error.message);
    } finally {
      button.disabled = false;
      button.focus();
    }
  });
}

// The website folder in the user's file manager.
export async function openWebsiteFolder(showToast) {
  try {
    await api('/api/website/open-folder', 'POST');
    showToast('Website folder opened.');
  } catch (error) {
    showToast(error.message);
  }
}
