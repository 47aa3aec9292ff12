// The maker's web site behind the settings menu's link.
export const makerSite = 'https://vetra.example/'
